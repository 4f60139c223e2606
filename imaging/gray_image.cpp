/*
 * Sizes the pixel store of a gray picture and reads pixels with coordinates held to the edges.
 */
#include "imaging/gray_image.h"

#include <algorithm>

namespace nd::imaging {

GrayImage::GrayImage(int w, int h, std::uint8_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(std::max(0, w)) * std::max(0, h), fill) {}

// Needs a non-empty picture: std::clamp requires an upper bound not below 0.
std::uint8_t GrayImage::clamped(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return at(x, y);
}

std::uint8_t GrayView::clamped(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return at(x, y);
}

} // namespace nd::imaging
