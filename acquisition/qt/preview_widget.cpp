/*
 * Draws a frame with its overlays in the largest centred 4:3 box that fits the widget, and turns
 * clicks in that box into picture coordinates. Painting, toWidget() and clicks all take the box
 * from pictureRect(), so they agree at every widget size.
 */
#include "acquisition/qt/preview_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "training/qt/overlay_painter.h"

namespace nd::acquisition {

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("Picture1");
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void PreviewWidget::setScene(QImage frame, std::vector<overlay::Layer> layers,
                             QString placeholder) {
    frame_ = std::move(frame);
    layers_ = std::move(layers);
    placeholder_ = std::move(placeholder);
    update();
}

QRect PreviewWidget::pictureRect() const {
    // The largest 4:3 box in the widget, centred.
    int w = width(), h = w * 3 / 4;
    // At 1000 x 600 the full width would need a height of 750, so the height sets the box: 800 x
    // 600 with its left edge at 100.
    if (h > height()) {
        h = height();
        w = h * 4 / 3;
    }
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QImage PreviewWidget::picture() const {
    return overlay::RenderPicture(frame_, layers_, pictureRect().size(), placeholder_);
}

QPoint PreviewWidget::toWidget(double x, double y) const {
    const QRect r = pictureRect();
    return QPoint(r.left() + static_cast<int>(x * r.width() / 1600.0),
                  r.top() + static_cast<int>(y * r.height() / 1200.0));
}

void PreviewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect r = pictureRect();
    p.drawImage(r.topLeft(), picture());
    p.setPen(Qt::darkGray);
    // drawRect() outlines one pixel beyond the given width and height, so the box is shrunk to
    // keep the border on the picture.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void PreviewWidget::mousePressEvent(QMouseEvent* event) {
    const QRect r = pictureRect();
    if (!onClicked || !r.contains(event->position().toPoint())) {
        return;
    }
    const QPointF at =
        overlay::ToPictureCoordinates(event->position() - QPointF(r.topLeft()), r.size());
    onClicked(at.x(), at.y());
}

} // namespace nd::acquisition
