/*
 * Lays three equal ellipses on whole pixels into the analysed area and tests points against them.
 * MakeSpotGeometry has to run first, and the named InSpot only maps its text to the enum one.
 */
#include "analysis/chemotaxis.h"

#include "util/numbers.h"

namespace nd::analysis {

namespace {
int Int(double v) {
    return static_cast<int>(util::RoundHalfEven(v));
}
} // namespace

SpotGeometry MakeSpotGeometry(int areaX1, int areaX2, int areaY1, int areaY2, int diameterPct) {
    const double w = areaX2 - areaX1;
    const double h = areaY2 - areaY1;
    SpotGeometry g;
    g.rx = Int(w * diameterPct / 100.0);
    g.ry = Int(h * diameterPct / 100.0);
    // Half an axis inwards makes the spots touch the area's edge from inside. For 330..1100 by
    // 200..1000 and 20 percent, rx is 154 and ry 160, so the centres are x 407 and 1023, and the
    // origin's y is 920.
    g.leftX = Int(g.rx / 2.0 + areaX1);
    g.leftY = Int(h / 2 + areaY1);
    g.rightX = Int(areaX2 - g.rx / 2.0);
    g.rightY = g.leftY;
    g.originX = Int(w / 2 + areaX1);
    g.originY = Int(areaY2 - g.ry / 2.0);
    return g;
}

bool InSpot(const SpotGeometry& g, Spot spot, int x, int y) {
    // Keeps the squared half axes below from being zero divisors.
    if (g.rx == 0 || g.ry == 0) {
        return false;
    }
    int cx = g.leftX, cy = g.leftY;
    if (spot == Spot::Right) {
        cx = g.rightX;
        cy = g.rightY;
    } else if (spot == Spot::Origin) {
        cx = g.originX;
        cy = g.originY;
    }
    const double a = g.rx / 2.0;
    const double b = g.ry / 2.0;
    const double dy = y - cy;
    const double dx = x - cx;
    return dy * dy / (b * b) + dx * dx / (a * a) <= 1.0;
}

bool InSpot(const SpotGeometry& g, std::string_view spot, int x, int y) {
    if (spot == "left") {
        return InSpot(g, Spot::Left, x, y);
    }
    if (spot == "right") {
        return InSpot(g, Spot::Right, x, y);
    }
    if (spot == "ori") {
        return InSpot(g, Spot::Origin, x, y);
    }
    return false;
}

} // namespace nd::analysis
