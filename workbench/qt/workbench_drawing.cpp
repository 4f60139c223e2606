/*
 * Paints a viewer scene, a histogram or a progress bar into an in-memory picture of the size asked
 * for, without touching a widget. A scene is layered from back to front: the background, frame
 * picture, overlays and placeholder are placed in pixels, then the painter is scaled and the marks
 * are drawn in image coordinates. The BMP export goes through the same scene painter, so a saved
 * picture carries the same layers as the screen. The scaled frame picture is the one thing kept
 * between calls, in unlocked statics, so scenes must be rendered from one thread at a time.
 */
#include "workbench/qt/workbench_drawing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>

#include "util/numbers.h"

namespace nd::workbench {

namespace {

QColor Q(const Rgb& c) {
    return QColor(c.r, c.g, c.b);
}

// The last picture read, scaled: a playback redraws the same frame many times, and
// decoding it each time would make the window lag. Keyed by path, size and file time, so
// the result stays what reading the file would give.
QImage ScaledPicture(const std::string& path, QSize size) {
    // Holds a single entry: alternating between two sizes, such as the window's and the export's,
    // decodes the file on each switch.
    static QString lastPath;
    static QSize lastSize;
    static QDateTime lastModified;
    static QImage last;
    const QString p = QString::fromStdString(path);
    const QDateTime modified = QFileInfo(p).lastModified();
    // A failed read leaves `last` null, which forces another attempt on the next call even if
    // path, size and time are unchanged.
    if (p != lastPath || size != lastSize || modified != lastModified || last.isNull()) {
        const QImage picture(p);
        last = picture.isNull()
                   ? QImage()
                   : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        lastPath = p;
        lastSize = size;
        lastModified = modified;
    }
    return last;
}

} // namespace

QImage RenderViewer(const ViewerScene& scene, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(scene.white ? Qt::white : QColor(230, 230, 230));
    QPainter p(&image);
    if (!scene.picture.empty()) {
        const QImage picture = ScaledPicture(scene.picture, size);
        if (!picture.isNull())
            p.drawImage(QPoint(0, 0), picture);
    }
    for (const auto& overlay : scene.andPictures) {
        const QImage picture(QString::fromStdString(overlay));
        if (picture.isNull())
            continue;
        // Bitwise AND: white overlay pixels keep what lies beneath, black ones turn it black. The
        // mode is put back afterwards, or later drawing would be ANDed too.
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.drawImage(QRect(QPoint(0, 0), size), picture.convertToFormat(QImage::Format_RGB32));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!scene.placeholder.empty()) {
        QFont font = p.font();
        font.setPointSize(20);
        p.setFont(font);
        p.setPen(QColor(128, 128, 128));
        // Still in pixels, as the scaling comes later: at 800 x 600 the text starts at (240, 300).
        p.drawText(QPointF(0.3 * size.width(), 0.5 * size.height()),
                   QString::fromStdString(scene.placeholder));
    }
    // From here on: image coordinates 0..1600 x 0..1200.
    p.scale(size.width() / 1600.0, size.height() / 1200.0);
    if (scene.outline) {
        // Decided by the path alone, so a picture that fails to load still gets the red outline
        // unless black is requested.
        const bool black = scene.outlineBlack || scene.picture.empty();
        QPen pen(black ? Qt::black : Qt::red);
        pen.setWidthF(black ? 2 : 1);
        // Cosmetic pens keep their width in pixels whatever the painter's scale.
        pen.setCosmetic(true);
        p.setPen(pen);
        for (const auto& row : PlateOutlineRows(scene.plate)) {
            p.drawLine(QPointF(row.left, row.y), QPointF(row.left + 1, row.y));
            p.drawLine(QPointF(row.right - 1, row.y), QPointF(row.right, row.y));
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& l : scene.lines) {
        QPen pen(Q(l.colour));
        pen.setWidth(l.width);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    for (const auto& e : scene.ellipses) {
        QPen pen(Q(e.colour));
        pen.setWidth(2);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // `rx` and `ry` are full axis lengths while Qt expects radii: an `rx` of 40 spans 40 image
        // units.
        p.drawEllipse(QPointF(e.cx, e.cy), e.rx / 2, e.ry / 2);
    }
    for (const auto& t : scene.texts) {
        // At width 800, 10 points become 32 image units, which the 0.5 scale draws 16 pixels high;
        // at width 1600 it is again 16.
        QFont font = p.font();
        // Point sizes are meant at the viewer's scale: undo the coordinate scaling.
        font.setPixelSize(std::max(1, static_cast<int>(t.pointSize * 1.6 * 1600.0 / size.width())));
        p.setFont(font);
        p.setPen(Q(t.colour));
        // Qt places text by its baseline; adding the font height makes `t.y` roughly the top edge.
        p.drawText(QPointF(t.x, t.y + font.pixelSize()), QString::fromStdString(t.text));
    }
    QPen blue(Qt::blue);
    blue.setCosmetic(true);
    p.setPen(blue);
    for (const auto& [x, y] : scene.picks) {
        p.drawRect(QRectF(x - scene.pickSide / 2.0, y - scene.pickSide / 2.0, scene.pickSide,
                          scene.pickSide));
    }
    return image;
}

QImage RenderHistogram(const Histogram& h, QSize size, char decimal) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Index of the last class, hence the inclusive loop below. Empty counts give -1: no bars are
    // drawn, and x still spans -5 to 5, so `X` never divides by zero.
    const int n = static_cast<int>(h.counts.size()) - 1;
    // Drawing space: x from -5 to 10N + 15, y from H + t + 1 (top) down to -1.
    const double x0 = -5, x1 = 10.0 * n + 15, yTop = h.height + h.offset + 1, yBottom = -1;
    const auto X = [&](double x) { return (x - x0) / (x1 - x0) * size.width(); };
    // Flips the axis, since pixels grow downwards: with height 10, offset 2 and 280 pixels, a
    // count of 10 lands at (13 - 12) / 14 * 280 = 20.
    const auto Y = [&](double y) { return (yTop - y) / (yTop - yBottom) * size.height(); };
    QFont font = p.font();
    // Class labels fit their column: a wide histogram may hold eleven of them.
    font.setPixelSize(
        std::max(7, std::min(size.height() / 16, static_cast<int>((X(10) - X(0)) / 3))));
    p.setFont(font);
    // Each class takes 10 units with its bar from 2 to 8, leaving gaps of 4. `starts` needs an
    // entry for every count.
    for (int k = 0; k <= n; ++k) {
        const int count = h.counts[static_cast<size_t>(k)];
        p.fillRect(QRectF(QPointF(X(10 * k + 2), Y(count + h.offset)),
                          QPointF(X(10 * k + 8), Y(h.offset))),
                   QColor(200, 200, 200));
        p.setPen(Qt::black);
        p.drawText(QPointF(X(10 * k), Y(h.offset - 1)),
                   QString::fromStdString(
                       util::FormatFixed(h.starts[static_cast<size_t>(k)], 2, decimal)));
    }
    QPen pen(Qt::black);
    pen.setWidth(2);
    p.setPen(pen);
    p.drawLine(QPointF(X(0), Y(h.offset)), QPointF(X(0), Y(h.height + h.offset - 1)));
    p.drawLine(QPointF(X(0), Y(h.offset)), QPointF(X(10 * n + 10), Y(h.offset)));
    p.drawText(QPointF(X(-4), Y(h.offset)), "0");
    p.drawText(QPointF(X(-4), Y(h.height + h.offset) + font.pixelSize()),
               QString::number(h.height));
    return image;
}

QImage RenderProgress(int progress, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Clamping keeps the bar inside the picture; 150 fills half the width.
    const int w = static_cast<int>(std::clamp(progress, 0, 300) / 300.0 * size.width());
    p.fillRect(QRect(0, 0, w, size.height()), QColor(63, 72, 204));
    return image;
}

bool SaveSceneBmp(const ViewerScene& scene, const std::string& path) {
    // The fixed size halves both image axes equally and is independent of the window. The result
    // reports only the saving: an unreadable frame picture still yields a file.
    return RenderViewer(scene, QSize(800, 600)).save(QString::fromStdString(path), "BMP");
}

} // namespace nd::workbench
