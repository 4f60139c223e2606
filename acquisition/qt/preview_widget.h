#pragma once
// The preview picture box (Picture1): the frame stretched over the box with its
// overlays, addressed in 1600 x 1200 picture coordinates; a click reports its picture
// coordinates.
#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

#include "training/session/overlay.h"

namespace nd::acquisition {

class PreviewWidget : public QWidget {
public:
    explicit PreviewWidget(QWidget* parent = nullptr);

    void setScene(QImage frame, std::vector<overlay::Layer> layers, QString placeholder);
    // The picture as it is drawn now, at the size it is shown.
    QImage picture() const;
    // Where a point of the picture (1600 x 1200 coordinates) lies in the widget.
    QPoint toWidget(double x, double y) const;

    std::function<void(double x, double y)> onClicked;

    QSize sizeHint() const override { return {800, 600}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w * 3 / 4; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect pictureRect() const;
    QImage frame_;
    std::vector<overlay::Layer> layers_;
    QString placeholder_;
};

} // namespace nd::acquisition
