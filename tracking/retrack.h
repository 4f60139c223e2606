#pragma once
// The reprocessing tracker: rebuilds the whole worm_trails.csv of an acquisition from
// its xy_worms.bin, visiting frames 0 .. 300 and processing only those the bad-frame
// filter left usable.
#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "tracking/tracker.h"
#include "util/expected.h"

namespace nd::tracking {

inline constexpr int kLastRetrackFrame = 300;

// Which frames may be tracked. `recorded` holds the frames that have a background
// record; without it (no xy_image.bin, or too few samples to judge) every frame that has
// a detection block counts. `bad` frames are never tracked.
struct FrameUsability {
    std::optional<std::bitset<kLastRetrackFrame + 1>> recorded;
    std::bitset<kLastRetrackFrame + 1> bad;
    bool usable(long frame) const {
        if (frame < 0 || frame > kLastRetrackFrame) {
            return false;
        }
        const auto n = static_cast<std::size_t>(frame);
        return (!recorded || recorded->test(n)) && !bad.test(n);
    }
};

struct RetrackOptions {
    double maxTravel = 28;
    bool predictionFilter = false; // "Kalman-like filter"
};

struct RetrackResult {
    int tracks = 0; // T
    long rows = 0;  // lines below the header
    int framesProcessed = 0;
};

inline constexpr const char* kRetrackError = "error processing all routes file";

// The detections of one frame the trackers visit.
struct TrackedFrame {
    long frame = 0;
    std::vector<DetectionRecord> detections; // UsableDetections of its block
};

// The frames 0 .. 300 of folder/xy_worms.bin that have a block and are usable, in frame
// order, each with its first block. Every linker reads its input through this, so all of
// them skip the same frames. Errors name the file and the reason (without kRetrackError).
util::Expected<std::vector<TrackedFrame>> ReadTrackedFrames(const std::string& acquisitionFolder,
                                                            const FrameUsability& usability);

// Rewrites folder/worm_trails.csv. On failure the file holds only its header line and the
// error text starts with "error processing all routes file", followed by the reason.
// Matched tracks draw a line from their previous to their new position on `canvas`.
util::Expected<RetrackResult> RetrackAcquisition(const std::string& acquisitionFolder,
                                                 const FrameUsability& usability,
                                                 const RetrackOptions& options,
                                                 TrailCanvas* canvas = nullptr);

} // namespace nd::tracking
