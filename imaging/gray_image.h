#pragma once
// An 8-bit gray picture held row by row, the common currency of the image tools.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nd::imaging {

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height bytes, row by row

    GrayImage() = default;
    GrayImage(int w, int h, std::uint8_t fill = 0);

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The pixel at (x, y) with coordinates outside the picture taken to its nearest edge.
    std::uint8_t clamped(int x, int y) const;
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * width;
    }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
};

// A gray picture seen from outside (a mapped file, a picture held elsewhere): the same
// accessors as GrayImage, no ownership.
struct GrayView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    GrayView() = default;
    GrayView(const std::uint8_t* p, int w, int h) : pixels(p), width(w), height(h) {}
    GrayView(const GrayImage& image) // NOLINT: a picture is always viewable
        : pixels(image.pixels.data()), width(image.width), height(image.height) {}

    bool empty() const { return width <= 0 || height <= 0 || !pixels; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t clamped(int x, int y) const;
    const std::uint8_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

} // namespace nd::imaging
