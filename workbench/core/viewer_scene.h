#pragma once
// What the workbench's pictures show, as plain data: the window draws a scene with one
// pure function, tests draw it into an image and check pixels, and the results pass
// saves scenes as BMP sequences through the same drawing.
#include <string>
#include <vector>

#include "tracking/tracker.h"

namespace nd::workbench {

using Rgb = tracking::Colour;

struct SceneLine {
    double x1, y1, x2, y2; // image coordinates 0..1600 x 0..1200
    Rgb colour;
    int width = 1;
};

struct SceneText {
    std::string text;
    double x, y; // top left, image coordinates
    Rgb colour;
    int pointSize = 12;
};

struct SceneEllipse {
    double cx, cy, rx, ry; // centre and full axes, image coordinates
    Rgb colour;
};

struct PlateOutline {
    double x1 = 330, x2 = 1100, y1 = 200, y2 = 1000;
};

// One column pair of the plate outline: marks at [left, left+1] and [right-1, right] on row y.
struct OutlineRow {
    int y, left, right;
};
// The ellipse inscribed in the plate region, one row at a time (halves rounded to even).
std::vector<OutlineRow> PlateOutlineRows(const PlateOutline& plate);

struct ViewerScene {
    std::string picture; // stretched over the whole viewer; empty: a plain area
    bool white = true;   // the plain area is white (else grey)
    bool outline = true;
    bool outlineBlack = false; // no picture: the outline is drawn in black, 2 wide
    PlateOutline plate;
    std::vector<std::string> andPictures; // combined with the scene by a logical AND
    std::vector<SceneLine> lines;
    std::vector<SceneText> texts;
    std::vector<SceneEllipse> ellipses;     // chemotaxis spots
    std::vector<std::pair<int, int>> picks; // training picks: blue squares of side pickSide
    int pickSide = 20;
    std::string placeholder; // grey text in the middle of an empty viewer
};

// The speed histogram: class starts and counts.
struct Histogram {
    std::vector<int> counts;
    std::vector<double> starts;
    int height = 10; // H
    int offset = 2;  // t
};

} // namespace nd::workbench
