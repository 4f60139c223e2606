/*
 * Paints the frame first and then the layers in their given order, so later layers cover earlier
 * ones. Within a layer the order is pixels, lines, rectangles, ellipses and texts. Positions go
 * through one scaling from picture coordinates to the output, and ToPictureCoordinates does the
 * reverse, for example to locate a point of the shown picture. No state is kept between calls.
 */
#include "training/qt/overlay_painter.h"

#include <QPainter>

namespace nd::overlay {

namespace {

constexpr double kPictureWidth = 1600;
constexpr double kPictureHeight = 1200;

QColor ToColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

} // namespace

// In a picture of 800 x 600 the point (400, 300) becomes (800, 600). An empty size gives (0, 0)
// instead of dividing by zero.
QPointF ToPictureCoordinates(QPointF point, QSize size) {
    if (size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    return {point.x() * kPictureWidth / size.width(), point.y() * kPictureHeight / size.height()};
}

QImage RenderPicture(const QImage& frame, const std::vector<Layer>& layers, QSize size,
                     const QString& placeholder) {
    QImage out(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled even when a frame will cover it.
    out.fill(Qt::white);
    QPainter p(&out);
    if (!frame.isNull()) {
        p.drawImage(QRect(QPoint(0, 0), size), frame);
    } else if (!placeholder.isEmpty()) {
        QFont font = p.font();
        font.setPointSize(20);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextWordWrap, placeholder);
    }
    const double sx = size.width() / kPictureWidth, sy = size.height() / kPictureHeight;
    const auto map = [&](double x, double y) { return QPointF(x * sx, y * sy); };
    for (const auto& layer : layers) {
        for (const auto& px : layer.pixels) {
            const QColor c = ToColor(px.colour);
            // One picture pixel covers at least one pixel of the output.
            const double w = std::max(1.0, sx), h = std::max(1.0, sy);
            for (const auto& [x, y] : px.points) {
                p.fillRect(QRectF(map(x, y), QSizeF(w, h)), c);
            }
        }
        for (const auto& l : layer.lines) {
            QPen pen(ToColor(l.colour));
            // Pen widths follow the smaller of the two scales: at 800 x 600 a width of 4 becomes
            // 2, while a width of 1 stays at 1 instead of fading to 0.5.
            pen.setWidthF(std::max(1.0, l.width * std::min(sx, sy)));
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(map(l.x1, l.y1), map(l.x2, l.y2));
        }
        p.setBrush(Qt::NoBrush);
        for (const auto& r : layer.rects) {
            p.setPen(QPen(ToColor(r.line), 1));
            p.drawRect(QRectF(map(r.x, r.y), map(r.x + r.w, r.y + r.h)));
        }
        for (const auto& e : layer.ellipses) {
            p.setPen(QPen(ToColor(e.line), e.filled ? 1 : 2));
            // Set anew for each ellipse, since the painter would otherwise keep the fill of the
            // one before.
            p.setBrush(e.filled ? QBrush(ToColor(e.fill)) : QBrush(Qt::NoBrush));
            p.drawEllipse(QRectF(map(e.x1, e.y1), map(e.x2, e.y2)));
        }
        p.setBrush(Qt::NoBrush);
        for (const auto& t : layer.texts) {
            QFont font = p.font();
            font.setPointSize(t.pointSize);
            p.setFont(font);
            p.setPen(ToColor(t.colour));
            const QPointF at = map(t.x, t.y);
            // Only the position is scaled; the 200 x 100 area and the point size stay the same at
            // any output size.
            p.drawText(QRectF(at, QSizeF(200, 100)), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(t.text));
        }
    }
    p.end();
    return out;
}

} // namespace nd::overlay
