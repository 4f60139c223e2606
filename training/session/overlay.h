#pragma once
// What is drawn over a preview picture, in 1600 x 1200 picture coordinates whatever the
// frame size: lines, squares, ellipses, texts and single pixels. Controllers produce these
// lists from their state; one painter turns them into a picture, so drawing stays a
// pure function that tests can render and check pixel by pixel.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nd::overlay {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kWhite{255, 255, 255};

struct Rect { // corner and size
    double x = 0, y = 0, w = 0, h = 0;
    Rgb line;
};
struct Ellipse { // the ellipse inscribed in the box (x1, y1) - (x2, y2)
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Rgb line;
    bool filled = false;
    Rgb fill;
};
struct Text { // top-left corner of the text
    double x = 0, y = 0;
    std::string text;
    Rgb colour;
    int pointSize = 10;
};
struct Line { // width in picture pixels
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Rgb colour;
    double width = 1;
};
struct Pixels {
    std::vector<std::pair<int, int>> points;
    Rgb colour;
};

// One layer; painted pixels first, then lines, squares, ellipses and texts.
struct Layer {
    std::vector<Pixels> pixels;
    std::vector<Line> lines;
    std::vector<Rect> rects;
    std::vector<Ellipse> ellipses;
    std::vector<Text> texts;
    void append(const Layer& other);
};

// A square of the given side centred on (cx, cy).
Rect CentredSquare(double cx, double cy, double side, Rgb colour);

} // namespace nd::overlay
