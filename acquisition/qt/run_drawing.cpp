/*
 * Draws the page's small pictures into fresh RGB32 images and returns them, keeping no state
 * between calls. Each image starts white, so missing data leaves it blank or partly filled. The
 * live picture is drawn in frame coordinates through a scaled painter, the other two in pixels.
 */
#include "acquisition/qt/run_drawing.h"

#include "acquisition/preview_scene.h"

#include <QPainter>
#include <algorithm>

namespace nd::acquisition {

QImage DrawProgress(QSize size, long long elapsed, double lapseSeconds) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (lapseSeconds > 0) {
        // 30 elapsed of a lapse of 60 fills half the width; the clamp keeps a run past its lapse
        // at full width.
        const double part = std::clamp(static_cast<double>(elapsed) / lapseSeconds, 0.0, 1.0);
        QPainter p(&image);
        p.fillRect(QRectF(0, 0, part * size.width(), size.height()), QColor(kProgressColour));
    }
    return image;
}

QImage DrawLiveResults(QSize size, const tracking::LiveRecording& rec, double outlineRadius,
                       const std::vector<std::pair<int, int>>& spots) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const double sx = size.width() / 1600.0, sy = size.height() / 1200.0;
    // From here on coordinates, pen widths and dot sizes are in frame units. At 200 x 150 the
    // scale is 0.125, so a dot must be 8 units wide to cover one pixel.
    p.scale(sx, sy);
    QPen outline{QColor(kOutlineColour)};
    outline.setWidthF(6);
    p.setPen(outline);
    p.drawEllipse(QPointF(800, 600), outlineRadius, outlineRadius);
    // One outline pixel of the frame covers at least one pixel of the small picture.
    const QSizeF dot(std::max(1.0, 1 / sx), std::max(1.0, 1 / sy));
    for (const auto& [x, y] : spots) {
        p.fillRect(QRectF(QPointF(x, y), dot), Qt::red);
    }
    for (const auto& l : LiveTrails(rec, 5).lines) {
        QPen pen(QColor(l.colour.r, l.colour.g, l.colour.b));
        pen.setWidthF(l.width);
        p.setPen(pen);
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    return image;
}

QImage DrawHistogram(QSize size, const tracking::SpeedHistogram& h) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (h.counts.empty()) {
        return image;
    }
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(std::max(8, size.height() / 10));
    p.setFont(font);
    const int bins = static_cast<int>(h.counts.size());
    const int top = *std::max_element(h.counts.begin(), h.counts.end());
    const double w = static_cast<double>(size.width()) / bins;
    const double labelH = font.pixelSize() + 4.0;
    // A height of 90 gives a 9 pixel font, 13 pixel label rows and 64 pixels for the bars; counts
    // of 2 and 4 then give bars 32 and 64 high.
    const double barSpace = size.height() - 2 * labelH;
    for (int f = 0; f < bins; ++f) {
        // With all counts at 0 the bars are flat and the division is skipped.
        const double hgt = top > 0 ? barSpace * h.counts[static_cast<size_t>(f)] / top : 0;
        const QRectF bar(f * w + 2, labelH + barSpace - hgt, w - 4, hgt);
        p.fillRect(bar, QColor(kProgressColour));
        p.setPen(Qt::black);
        p.drawText(QRectF(f * w, labelH + barSpace - hgt - labelH, w, labelH), Qt::AlignCenter,
                   QString::number(h.counts[static_cast<size_t>(f)]));
        if (static_cast<size_t>(f) < h.edges.size()) {
            p.drawText(QRectF(f * w, size.height() - labelH, w, labelH), Qt::AlignLeft,
                       QString::fromStdString(h.edges[static_cast<size_t>(f)]));
        }
    }
    return image;
}

} // namespace nd::acquisition
