#pragma once
// Activity of a block of ten reduced frames: how many pixels change coherently with a
// neighbour from one frame to the next, counted on a 40 x 40 grid over the plate window.
#include <array>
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

// frames: the block's frames in time order, all of one size (at least two).
// threshold: the smallest gray-level change that counts (the pipeline passes 6).
BlockActivity ComputeBlockActivity(std::vector<GrayImage> frames, const ActivityWindow& window,
                                   int threshold);

} // namespace nd::imaging
