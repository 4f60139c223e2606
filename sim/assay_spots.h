#pragma once
// The chemotaxis spots on a simulated plate, laid out exactly as the analysis lays them
// over its analysed area: the detector's default plate window, in which the simulated
// plate lies, with the spot geometry of the chemotaxis scoring. The plate model steers
// its animals by them and the ground truth counts the animals inside them, so the truth
// and the report speak of the same ellipses.
#include "geometry.h"
#include "plate.h"

#include <string>
#include <vector>

#include "analysis/chemotaxis.h"

namespace nd::sim {

/// Spot geometry in full-resolution frame pixels (1600 x 1200) for a spot diameter of
/// `diameterPct` percent of the default plate window's sides.
analysis::SpotGeometry assaySpotGeometry(int diameterPct);

/// A spot's centre and half-axes in millimetres from the plate centre (+y down).
struct SpotEllipseMm {
    Point centre;
    double halfX = 0;
    double halfY = 0;
};
SpotEllipseMm spotEllipseMm(int diameterPct, analysis::Spot spot);

/// Whether a point given in mm from the plate centre lies in the spot, tested as the
/// analysis tests a detection: at the whole full-resolution pixel the point falls on.
bool inAssaySpot(int diameterPct, analysis::Spot spot, Point mm);

struct SpotCounts {
    int left = 0;
    int right = 0;
    int origin = 0;
    int animals = 0; ///< all animals on the plate
};
SpotCounts countInSpots(int diameterPct, const std::vector<WormPose>& poses);

/// Header of the per-frame spot truth file.
inline constexpr const char* kSpotTruthHeader = "frame,station,left,right,origin,animals";
/// One line (CR LF ended) of the spot truth file.
std::string spotTruthLine(int frame, int station, const SpotCounts& counts);

} // namespace nd::sim
