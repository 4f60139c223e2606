#pragma once
// The batch screen's picture area as a function of its state: a frame stretched over the
// area with the plate outline, or a reduced gray picture with the last block's active
// positions marked in red.
#include <QImage>
#include <QSize>

#include "batch/batch_controller.h"

namespace nd::batch {

// frame: the decoded picture of state.framePath (a null image draws nothing for it).
QImage RenderPicture(const PictureState& state, QSize size, const QImage& frame);

} // namespace nd::batch
