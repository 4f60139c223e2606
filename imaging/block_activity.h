#pragma once
// Activity of a block of ten reduced frames: how many pixels change coherently with a
// neighbour from one frame to the next, counted on a 40 x 40 grid over the plate window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/gray_image.h"

namespace nd::imaging {

inline constexpr int kActivityGrid = 40;

struct ActivityWindow {
    int xs = 0, xe = 0, ys = 0, ye = 0; // inclusive bounds in the reduced frames
};

struct BlockActivity {
    // Events per grid cell, row by row (row 0 at the top of the window).
    std::array<std::array<int, kActivityGrid>, kActivityGrid> grid{};
    // Frame steps counted per pixel (0..frames-1), frame-sized; 0 outside the window.
    GrayImage counts;
    long long totalEvents = 0;
    int value = 0;          // square root of the events, rounded: the block's activity value
    int replacedFrames = 0; // flash frames replaced by a neighbour before counting
};

// The measures both activity counters share: the batch screen's (flat pixel rows, fixed
// positions) and beamgrid's (a window over the plate) differ in where they look, not in
// how a frame change or a coherent pixel step is judged.

// Mean of bytes [0, count) of a frame (0 for none).
double MeanLevel(const std::uint8_t* bytes, std::size_t count);
// Mean of |a - b| over bytes [0, count).
double MeanChange(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);
// The median change of a block: the fifth largest of ten (in general the n/2-th largest,
// rounded up), taken from a copy.
double MedianChange(std::vector<double> changes);
// A frame whose change from its predecessor exceeds three times the block's median
// change is a flash or a damaged transfer.
inline bool IsFlashChange(double change, double median) {
    return change > 3 * median;
}
// A pixel is darker than half the block's mean level (rim, shadows): not agar.
inline bool IsDarkPixel(double pixelMean, double overallMean) {
    return 0.5 * overallMean >= pixelMean;
}
// A pixel step d and its neighbour's step e in the same frame pair move together: both
// beyond the threshold in the same direction, and their mean change above 4 % of the
// local level.
inline bool IsCoherentStep(int d, int e, double localLevel, int threshold) {
    const bool sameSign = (d > threshold && e > threshold) || (d < -threshold && e < -threshold);
    return sameSign && std::abs(d + e) / 2.0 > 0.04 * localLevel;
}

// frames: the block's frames in time order, all of one size (at least two).
// threshold: the smallest gray-level change that counts (the pipeline passes 6).
BlockActivity ComputeBlockActivity(std::vector<GrayImage> frames, const ActivityWindow& window,
                                   int threshold);

} // namespace nd::imaging
