/*
 * Lays the scoring ellipses over the simulated plate and converts between its millimetres and
 * full-frame pixels. The default detection window and a diameter percentage give the spot geometry
 * in pixels; spotEllipseMm() takes it back to millimetres, while the membership tests take points
 * forward to pixels. Both directions share the one 1600 x 1200 frame geometry, so they agree on
 * centre and scale.
 */
#include "assay_spots.h"

#include <cmath>

#include "training/detection_params.h"

namespace nd::sim {

namespace {

// The detector's default plate window, where the simulated plate lies (geometry.h).
struct Window {
    int x1, x2, y1, y2;
};

Window defaultWindow() {
    const auto p = training::DefaultDetectionParams();
    // Rounds to the nearest pixel, where a bare cast would cut 799.6 down to 799.
    const auto whole = [&](int key) { return static_cast<int>(std::lround(p.number(key))); };
    return {whole(training::xs), whole(training::xe), whole(training::ys), whole(training::ye)};
}

const FrameGeometry& fullFrame() {
    static const FrameGeometry g = FrameGeometry::forSize(1600, 1200);
    return g;
}

} // namespace

analysis::SpotGeometry assaySpotGeometry(int diameterPct) {
    const Window w = defaultWindow();
    return analysis::MakeSpotGeometry(w.x1, w.x2, w.y1, w.y2, diameterPct);
}

SpotEllipseMm spotEllipseMm(int diameterPct, analysis::Spot spot) {
    const auto g = assaySpotGeometry(diameterPct);
    const FrameGeometry& f = fullFrame();
    // Left is the starting choice, so any value other than Right or Origin yields the left spot.
    int cx = g.leftX, cy = g.leftY;
    if (spot == analysis::Spot::Right) {
        cx = g.rightX;
        cy = g.rightY;
    } else if (spot == analysis::Spot::Origin) {
        cx = g.originX;
        cy = g.originY;
    }
    return {{(cx - f.centreX) / f.pxPerMm, (cy - f.centreY) / f.pxPerMm},
            g.rx / 2.0 / f.pxPerMm,
            g.ry / 2.0 / f.pxPerMm};
}

bool inAssaySpot(int diameterPct, analysis::Spot spot, Point mm) {
    const FrameGeometry& f = fullFrame();
    // Must round as countInSpots() does, or an animal at a spot's edge could be inside for one and
    // outside for the other.
    const int x = static_cast<int>(std::lround(f.toPxX(mm.x)));
    const int y = static_cast<int>(std::lround(f.toPxY(mm.y)));
    return analysis::InSpot(assaySpotGeometry(diameterPct), spot, x, y);
}

SpotCounts countInSpots(int diameterPct, const std::vector<WormPose>& poses) {
    const auto g = assaySpotGeometry(diameterPct);
    const FrameGeometry& f = fullFrame();
    SpotCounts c;
    for (const auto& p : poses) {
        const int x = static_cast<int>(std::lround(f.toPxX(p.centre.x)));
        const int y = static_cast<int>(std::lround(f.toPxY(p.centre.y)));
        // The spots are tested independently: an animal within two overlapping ellipses counts in
        // both, and one in none still counts in animals. The three spot counts therefore need not
        // add up to the total.
        c.left += analysis::InSpot(g, analysis::Spot::Left, x, y) ? 1 : 0;
        c.right += analysis::InSpot(g, analysis::Spot::Right, x, y) ? 1 : 0;
        c.origin += analysis::InSpot(g, analysis::Spot::Origin, x, y) ? 1 : 0;
        ++c.animals;
    }
    return c;
}

std::string spotTruthLine(int frame, int station, const SpotCounts& counts) {
    // Field order follows kSpotTruthHeader: frame 12, station 3 with 4 left, 7 right, 2 at the
    // origin and 20 animals gives 12,3,4,7,2,20.
    return std::to_string(frame) + ',' + std::to_string(station) + ',' +
           std::to_string(counts.left) + ',' + std::to_string(counts.right) + ',' +
           std::to_string(counts.origin) + ',' + std::to_string(counts.animals) + "\r\n";
}

} // namespace nd::sim
