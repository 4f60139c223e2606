#include "acquisition/qt/run_drawing.h"

#include <QPainter>
#include <algorithm>

namespace nd::acquisition {

QImage DrawProgress(QSize size, long long elapsed, double lapseSeconds) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (lapseSeconds > 0) {
        const double part = std::clamp(static_cast<double>(elapsed) / lapseSeconds, 0.0, 1.0);
        QPainter p(&image);
        p.fillRect(QRectF(0, 0, part * size.width(), size.height()), QColor(kProgressColour));
    }
    return image;
}

QImage DrawLiveResults(QSize size, const tracking::LiveRecording& rec, double outlineRadius) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(size.width() / 1600.0, size.height() / 1200.0);
    QPen outline{QColor(kOutlineColour)};
    outline.setWidthF(6);
    p.setPen(outline);
    p.drawEllipse(QPointF(800, 600), outlineRadius, outlineRadius);
    // Each track's last positions, from the oldest slot of its ring to the newest.
    const long newest = rec.framesRead > 0 ? (rec.framesRead - 1) % tracking::kTrailRing : -1;
    const int slotCount = static_cast<int>(std::min<long>(rec.framesRead, tracking::kTrailRing));
    for (size_t id = 0; newest >= 0 && id < rec.ring.size(); ++id) {
        const auto c = tracking::TrackColour(static_cast<int>(id));
        QPen pen(QColor(c.r, c.g, c.b));
        pen.setWidthF(5);
        p.setPen(pen);
        QPointF last;
        bool have = false;
        for (int k = slotCount - 1; k >= 0; --k) {
            const auto& at = rec.ring[id][static_cast<size_t>((newest - k + tracking::kTrailRing) %
                                                              tracking::kTrailRing)];
            if (at.first <= 0 && at.second <= 0) {
                have = false;
                continue;
            }
            const QPointF point(at.first, at.second);
            if (have) {
                p.drawLine(last, point);
            }
            last = point;
            have = true;
        }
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
    const double barSpace = size.height() - 2 * labelH;
    for (int f = 0; f < bins; ++f) {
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
