#pragma once
// The workbench's pictures as pure functions of their state: the frame viewer with its
// overlays, the speed histogram and the progress bar.
#include <QImage>
#include <QSize>

#include "workbench/core/viewer_scene.h"

namespace nd::workbench {

// The scene drawn into an image of the given size; overlays use 1600 x 1200 image
// coordinates whatever the picture's own size.
QImage RenderViewer(const ViewerScene& scene, QSize size);
QImage RenderHistogram(const Histogram& histogram, QSize size, char decimal);
// The progress bar: 0..300 filled in RGB(63, 72, 204).
QImage RenderProgress(int progress, QSize size);
// Saves the scene as a BMP of 800 x 600 pixels.
bool SaveSceneBmp(const ViewerScene& scene, const std::string& path);

} // namespace nd::workbench
