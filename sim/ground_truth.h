#pragma once
// Ground truth of the rendered frames: one line per animal with its exact position in
// frame pixels, so detectors and trackers can be scored against what was drawn.
#include "geometry.h"
#include "plate.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::sim {

/// Header line of the ground-truth file.
inline constexpr const char* kTruthHeader = "frame,station,animal,x,y,moving,speed_mm_s";

/// The lines of one frame (CR LF ended), in animal order. `frame` is the frame index
/// (-1 for a single picture outside a series); x and y are the body centre in pixels
/// with two decimals, speed in mm/s with three.
std::string truthBlock(int frame, int station, const std::vector<WormPose>& poses,
                       const FrameGeometry& geometry);

/// Appends whole frame blocks to a file, one write per block, so a reader polling the
/// file never sees half a frame.
class TruthWriter {
public:
    TruthWriter() = default;
    ~TruthWriter();
    TruthWriter(const TruthWriter&) = delete;
    TruthWriter& operator=(const TruthWriter&) = delete;

    /// Creates (empties) the file and writes the header (by default the animals' one).
    util::Status open(const std::string& path, const char* header = kTruthHeader);
    bool isOpen() const { return file_ != nullptr; }
    bool append(const std::string& block);

private:
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
};

} // namespace nd::sim
