#pragma once
// Whether a training fits the plate it was used on, judged from what the detector and the
// tracker made of the recording. A training made on other animals cuts each animal into
// pieces (many short-lived detections, many more per frame than animals followed) or
// misses them; the report's figures would still look plausible. The judgement only adds
// a warning: nothing in the reports changes because of it.
#include <optional>
#include <string>

#include "util/expected.h"

namespace nd::tracking {

// Tracks seen in fewer frames than this are not counted as animals.
inline constexpr int kFitLongTrackFrames = 10;

struct TrainingFit {
    int frames = 0;                // frame blocks in xy_worms.bin
    double detectionsPerFrame = 0; // usable detections per frame
    double animalsTracked = 0;     // per frame: rows of tracks seen in 10 frames or more
    double shortTrackShare = 0;    // share of tracked rows in tracks seen in fewer frames
    long trackNumbers = 0;         // track numbers with the animal seen at least once
    // One sentence naming the figures when the fit is poor; empty when it fits (or when
    // there is too little to judge).
    std::string warning;
};

// Reads folder/xy_worms.bin and the track file (worm_trails.csv unless named). An error names the
// file that cannot be read; a folder without detections or tracks gives an empty judgement.
util::Expected<TrainingFit> AssessTrainingFit(const std::string& acquisitionFolder,
                                              const std::string& trackFile = "worm_trails.csv");

// The rule on figures already gathered (fills `warning`). Animals cut into pieces give
// more detections per frame than long tracks, and pieces that come and go leave many short
// tracks; on the simulator's plates a training made on the plate keeps both close (at
// most 1.03 detections per tracked animal and 5 % of the rows in short tracks outside
// the plate of missed animals, 8 %) while one made on animals of another size gives 1.18
// to 1.30 and 15 to 23 %.
void JudgeTrainingFit(TrainingFit& fit);

} // namespace nd::tracking
