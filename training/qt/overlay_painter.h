#pragma once
// Paints a frame and its overlays into a picture of any size: the frame is stretched
// over the whole picture and every overlay is placed in 1600 x 1200 picture
// coordinates, whatever the frame size.
#include <QImage>
#include <QString>
#include <vector>

#include "training/session/overlay.h"

namespace nd::overlay {

// `frame` may be null (an empty picture box); `placeholder` is then written in a
// 20-point font when not empty.
QImage RenderPicture(const QImage& frame, const std::vector<Layer>& layers, QSize size,
                     const QString& placeholder = {});

// Picture coordinates (1600 x 1200) of a point of a picture of the given size.
QPointF ToPictureCoordinates(QPointF point, QSize size);

} // namespace nd::overlay
