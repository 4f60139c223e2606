#pragma once
// Chemotaxis spots: two lateral spots at mid-height and an origin spot at the bottom
// centre of the analysed area, ellipses whose diameters are a percentage of its sides.
#include <string_view>

namespace nd::analysis {

enum class Spot { Left, Right, Origin };

struct SpotGeometry {
    int rx = 0; // full horizontal axis
    int ry = 0; // full vertical axis
    int leftX = 0, leftY = 0;
    int rightX = 0, rightY = 0;
    int originX = 0, originY = 0;
};

SpotGeometry MakeSpotGeometry(int areaX1, int areaX2, int areaY1, int areaY2, int diameterPct);

// Inside or on the ellipse of the spot. A spot with a zero axis is empty.
bool InSpot(const SpotGeometry& g, Spot spot, int x, int y);

// Spot by name: "left", "right" or "ori"; any other name is never inside.
bool InSpot(const SpotGeometry& g, std::string_view spot, int x, int y);

} // namespace nd::analysis
