#pragma once
// `ruvari8-sim record`: writes a whole series of frames at once, named as the capture
// names them, for tests and demos that should not wait a second per frame.
#include "faults.h"
#include "plate_config.h"

#include <cstdint>
#include <string>

#include "util/expected.h"

namespace nd::sim {

struct RecordOptions {
    std::string outDir; ///< acquisition folder; frames go to outDir/img/
    int frames = 0;
    int station = 1;
    int width = 1600;
    int height = 1200;
    std::uint64_t seed = 1;
    std::string truthPath;     ///< empty: no ground truth
    std::string spotTruthPath; ///< empty: no per-frame counts of animals in the spots
    PlateSet plates = defaultPlates();
    FaultSet faults; ///< drop-frames and flash apply
    double lightLevel = 5.0;
    bool blue = false;
};

/// File name of frame n: "c1_1_1_1f" + n + ".jpg" (the serial link's device tag).
std::string frameFileName(int n);

/// Writes the frames; each file appears whole (written under a temporary name, then
/// renamed). An error names the file and the reason.
util::Status recordFrames(const RecordOptions& options);

} // namespace nd::sim
