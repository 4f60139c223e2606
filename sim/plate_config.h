#pragma once
// What lies on each of the eight stations: how many animals, how big and how fast, how
// many are paralysed or dead, and whether they drift towards a chemotaxis spot.
#include <array>
#include <string>

#include "util/expected.h"

namespace nd::sim {

constexpr int kStationCount = 8;

struct PlateConfig {
    std::string name;        ///< free text shown in the status answer
    int worms = 20;          ///< crawling animals
    int paralysed = 0;       ///< animals that bend in place but never move off
    int dead = 0;            ///< straight, motionless animals
    double lengthMm = 1.0;   ///< mean body length
    double speedMmS = 0.15;  ///< mean crawling speed
    bool chemotaxis = false; ///< animals start at the centre and drift to the target
    double targetXMm = 10.0; ///< chemotaxis spot, relative to the plate centre (+x right)
    double targetYMm = 0.0;  ///< (+y down, like frame rows)
    /// A chemotaxis assay laid out as the operator lays it out: the animals are put down
    /// in the origin spot at the bottom centre and a share of them crawls to the side
    /// spot with the attractant, where they pile up. 0: no assay, -1: left, +1: right.
    int assaySide = 0;
    double gatherShare = 0.7; ///< share of the crawling animals that gather at the attractant
    int spotPct = 35;         ///< spot diameter, percent of the analysed area's sides
    /// Body lengths spread evenly over lengthMm x (1 +- this): 0.15 is a synchronised
    /// population; a plate of mixed ages or strains spreads wider.
    double lengthSpread = 0.15;
    int total() const { return worms + paralysed + dead; }
};

using PlateSet = std::array<PlateConfig, kStationCount>;

/// The eight built-in plates: an ordinary plate, a dense one where animals cross, a mixed
/// plate with paralysed and dead animals, a chemotaxis plate, an empty plate, ...
PlateSet defaultPlates();

/// Reads a plate file. It holds sections "[station N]" (N = 1..8) with lines "key = value";
/// keys: name, worms, paralysed, dead, length_mm, length_spread (0..0.5), speed_mm_s,
/// chemotaxis (0/1), target_mm (x,y), assay (none, left, right), gather (share 0..1),
/// spot_pct (1..50). "#" starts a comment. Stations without a section keep the built-in
/// plate. On bad input an error names the file, line and reason and `plates` stays as it
/// was.
util::Status loadPlateFile(const std::string& path, PlateSet& plates);

/// Same, from text already read (`origin` names the source in messages).
util::Status parsePlateText(const std::string& text, const std::string& origin, PlateSet& plates);

} // namespace nd::sim
