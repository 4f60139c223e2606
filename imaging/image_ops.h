#pragma once
// Small picture operations shared by the tools.
#include <cstdint>
#include <vector>

#include "imaging/gray_image.h"

namespace nd::imaging {

// Averages boxes of factor x factor pixels (rounded to nearest, halves up); boxes cut by
// the right or bottom edge average the pixels they hold. Sides are rounded up.
GrayImage ReduceByAveraging(const GrayImage& image, int factor);

// The darker of two equal-sized pictures, pixel by pixel.
void DarkestInto(GrayImage& stack, const GrayImage& frame);

// Inside-test for the ellipse inscribed in the box xs..xe x ys..ye (the plate outline).
struct PlateEllipse {
    double cx = 0, cy = 0, rx = 0, ry = 0;
    static PlateEllipse FromWindow(double xs, double xe, double ys, double ye);
    bool contains(double x, double y) const;
    // The first and last column inside the ellipse on row y; false when none.
    bool rowSpan(int y, int width, int& first, int& last) const;
};

// Summed-area table of a picture: sum over any rectangle in constant time.
class IntegralImage {
public:
    explicit IntegralImage(const GrayImage& image);
    // Sum over columns x0..x1 and rows y0..y1 (inclusive), clipped to the picture.
    std::uint64_t sum(int x0, int y0, int x1, int y1) const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    std::vector<std::uint64_t> table_; // (width+1) x (height+1)
};

} // namespace nd::imaging
