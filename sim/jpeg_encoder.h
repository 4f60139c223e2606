#pragma once
#include "renderer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::sim {

/// JPEG quality used for a camera "quality" setting 0..63 (lower means finer, as on
/// the camera): 16 gives 68, 6 gives 88.
int jpegQualityFor(int cameraQuality);

/// Encodes a frame as a 4:2:0 colour JPEG into `out` (its memory is reused from frame to
/// frame).
util::Status encodeJpeg(const Frame& frame, int jpegQuality, std::vector<std::uint8_t>& out);

} // namespace nd::sim
