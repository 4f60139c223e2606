/*
 * Turns the plate rectangle into the rows of its inscribed ellipse, in whole pixels; a plate less
 * than one pixel high gives no rows.
 */
#include "workbench/core/viewer_scene.h"

#include <cmath>

#include "util/numbers.h"

namespace nd::workbench {

std::vector<OutlineRow> PlateOutlineRows(const PlateOutline& plate) {
    const auto r = [](double v) { return static_cast<int>(util::RoundHalfEven(v)); };
    const int x1 = r(plate.x1), x2 = r(plate.x2), y1 = r(plate.y1), y2 = r(plate.y2);
    const int h = y2 - y1, w = x2 - x1;
    std::vector<OutlineRow> rows;
    if (h < 1)
        return rows;
    const int cx = x1 + r(w / 2.0);
    for (int i = 0; i <= h; ++i) {
        const double d = std::abs(h / 2.0 - i);
        // Half chord of a circle of diameter h, stretched by w / h on the next line: h = 800, w =
        // 770 and i = 400 give k = 400 and u = 385.
        const int k = r(std::sqrt(std::abs((h / 2.0) * (h / 2.0) - d * d)));
        const int u = r(static_cast<double>(w) / h * k);
        rows.push_back({y1 + i, cx - u, cx + u});
    }
    return rows;
}

} // namespace nd::workbench
