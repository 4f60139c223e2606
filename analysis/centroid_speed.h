#pragma once
// The centroid speed: how far the tracked centroids move per second, as a check on the
// report's average speed. The report's movement rule counts a step only once an animal
// has left a small neighbourhood, which under-reads slow animals; this measure takes
// every displacement of the centroid. It is an extra column on request and changes none
// of the report's own figures.
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::analysis {

// Tracks seen in fewer frames of a block than this are left out of the block's mean.
inline constexpr int kCentroidSpeedMinFrames = 10;

// Per time block of `binMinutes` (frames 0 .. 60·bin in block 0, then (60·b, 60·(b+1)]),
// the mean over the tracks seen in 10 frames or more of the block of their centroid path
// length in mm divided by the seconds between their first and last frame in the block.
// Frames are one second apart; rows with LOST_COUNT above 0 repeat a position and are
// skipped. A block without such a track reads 0. `blocks` is the number of values
// returned. An unreadable track file is an error naming it.
util::Expected<std::vector<double>> CentroidSpeedPerBlock(const std::string& trackFile, int blocks,
                                                          int binMinutes, double pxPerMmX,
                                                          double pxPerMmY);

} // namespace nd::analysis
