/*
 * Shrinks, stacks and measures 8-bit gray pictures stored row by row. The functions keep no state
 * between calls; an IntegralImage is filled once by its constructor and afterwards only read by
 * sum. Row spans and rectangle sums take inclusive ends and are clipped to the picture, so bounds
 * may stick out.
 */
#include "imaging/image_ops.h"

#include <algorithm>
#include <cmath>

namespace nd::imaging {

GrayImage ReduceByAveraging(const GrayImage& image, int factor) {
    if (factor <= 1) {
        return image;
    }
    // Rounded up so leftover columns get their own box: width 10 with factor 4 gives 3 boxes, the
    // last holding columns 8 and 9.
    const int w = (image.width + factor - 1) / factor;
    const int h = (image.height + factor - 1) / factor;
    GrayImage out(w, h);
    std::vector<std::uint32_t> sums(static_cast<size_t>(w));
    for (int by = 0; by < h; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = by * factor;
        const int y1 = std::min(image.height, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = image.row(y);
            for (int x = 0; x < image.width; ++x) {
                sums[static_cast<size_t>(x / factor)] += row[x];
            }
        }
        for (int bx = 0; bx < w; ++bx) {
            const int x0 = bx * factor;
            const int x1 = std::min(image.width, x0 + factor);
            const std::uint32_t count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            // Adding half the divisor rounds in integers: four pixels summing to 10 give (20 + 4)
            // / 8 = 3, a sum of 9 gives 22 / 8 = 2.
            out.at(bx, by) = static_cast<std::uint8_t>((sums[static_cast<size_t>(bx)] * 2 + count) /
                                                       (2 * count));
        }
    }
    return out;
}

void DarkestInto(GrayImage& stack, const GrayImage& frame) {
    const size_t n = std::min(stack.pixels.size(), frame.pixels.size());
    for (size_t i = 0; i < n; ++i) {
        stack.pixels[i] = std::min(stack.pixels[i], frame.pixels[i]);
    }
}

PlateEllipse PlateEllipse::FromWindow(double xs, double xe, double ys, double ye) {
    PlateEllipse e;
    e.cx = (xs + xe) / 2.0;
    e.cy = (ys + ye) / 2.0;
    // The ends may come in either order: 100 and 40 give centre 70 and radius 30.
    e.rx = std::abs(xe - xs) / 2.0;
    e.ry = std::abs(ye - ys) / 2.0;
    return e;
}

bool PlateEllipse::contains(double x, double y) const {
    if (rx <= 0 || ry <= 0) {
        return false;
    }
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

bool PlateEllipse::rowSpan(int y, int width, int& first, int& last) const {
    if (rx <= 0 || ry <= 0) {
        return false;
    }
    const double dy = (y - cy) / ry;
    const double q = 1.0 - dy * dy;
    if (q < 0) {
        return false;
    }
    const double half = rx * std::sqrt(q);
    // Rounding inwards keeps whole columns inside the outline: centre 10 with half width 3.5 gives
    // columns 7 to 13.
    first = std::max(0, static_cast<int>(std::ceil(cx - half)));
    last = std::min(width - 1, static_cast<int>(std::floor(cx + half)));
    return first <= last;
}

// Entry (x, y) holds the sum of the pixels left of column x and above row y. Row 0 and column 0
// stay zero, so sum needs no special case at the edges.
IntegralImage::IntegralImage(const GrayImage& image)
    : width_(image.width), height_(image.height),
      table_(static_cast<size_t>(image.width + 1) * (image.height + 1), 0) {
    const size_t stride = static_cast<size_t>(width_) + 1;
    for (int y = 0; y < height_; ++y) {
        std::uint64_t rowSum = 0;
        const std::uint8_t* row = image.row(y);
        std::uint64_t* above = &table_[static_cast<size_t>(y) * stride];
        std::uint64_t* here = above + stride;
        for (int x = 0; x < width_; ++x) {
            rowSum += row[x];
            here[x + 1] = above[x + 1] + rowSum;
        }
    }
}

std::uint64_t IntegralImage::sum(int x0, int y0, int x1, int y1) const {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width_ - 1, x1);
    y1 = std::min(height_ - 1, y1);
    if (x0 > x1 || y0 > y1) {
        return 0;
    }
    const size_t stride = static_cast<size_t>(width_) + 1;
    const auto at = [&](int x, int y) { return table_[static_cast<size_t>(y) * stride + x]; };
    // The strips to the left and above are taken off, and their shared corner, removed twice, is
    // added back.
    return at(x1 + 1, y1 + 1) - at(x0, y1 + 1) - at(x1 + 1, y0) + at(x0, y0);
}

} // namespace nd::imaging
