#pragma once
// The background batches of the workbench (tracking, mass reprocessing, microbeam and
// z-stack): which steps each holds, the files reset before it, and the progress file it
// rewrites after every frame. The steps render as findrun.bat or findrun.sh.
#include <bitset>
#include <string>

#include "platform/batch_script.h"
#include "util/expected.h"

namespace nd::workbench {

inline constexpr int kBatchLastFrame = 300; // frames 0-300; 300 in cmdout.dat means finished
inline constexpr const char* kProgressFile = "cmdout.dat";
inline constexpr const char* kBatchBaseName = "findrun";
inline constexpr const char* kDiscontinuity = "image sequence discontinuity found";

using FrameSet = std::bitset<kBatchLastFrame + 1>;

// Where a batch finds its programs and frames. Paths are kept in the form of the
// dialect the script is written for (a Windows text is tested with Windows paths).
struct BatchFrames {
    std::string installFolder;
    std::string acquisitionFolder;
    std::string frameStem; // "c" + DeviceTag + "f": a frame is img/<stem><n>.jpg
    FrameSet present;      // frames 0-300 that exist as files
};

// The frames 0-300 of the acquisition's img folder named stem + n + ".jpg".
FrameSet ExistingFrames(const std::string& acquisitionFolder, const std::string& frameStem);
// Whether img holds frames numbered above 300, which the batches leave out.
bool HasFramesAbove300(const std::string& acquisitionFolder, const std::string& frameStem);

// Tracking and mass batch: per present frame convert, detect (pulsemark for rounded
// organisms), delete the gray copy, report progress; finally 300.
platform::BatchScript TrackingBatch(const BatchFrames& frames, const std::string& detectorArgs,
                                    bool roundedOrganism);

struct MicrobeamRegion {
    double x1 = 330, x2 = 1100, y1 = 200, y2 = 1000;
};
// Microbeam batch over blocks of ten frames reduced by a divisor chosen from the frame
// width. An error (kDiscontinuity) when frames 0-10 are all missing.
util::Expected<platform::BatchScript> MicrobeamBatch(const BatchFrames& frames, int frameWidth,
                                                     int frameHeight,
                                                     const MicrobeamRegion& region);
int MicrobeamDivisor(int frameWidth);

// Z-stack batch: every present frame merged into acquisition/zstack.pgm by layermix, the
// stack converted to zstack.bmp; `openWhenDone` adds the line that opens the picture.
platform::BatchScript ZStackBatch(const BatchFrames& frames, bool openWhenDone);

// The progress a batch reported: the leading number of the first line of cmdout.dat in
// the installation folder; 0 for a missing file or an empty line. `line` gets the line.
int ReadProgress(const std::string& installFolder, std::string* line = nullptr);

// Result files reset before a tracking batch: xy_worms.bin and worm_trails.csv kept as
// .bak copies and deleted, xy_worms.txt, xy_clumps.txt, xy_image.txt and xy_image.bin
// deleted, xy_shapes.txt recreated with its header line only.
util::Status ResetTrackingFiles(const std::string& acquisitionFolder);
// Before a microbeam batch: resmicro.txt, microact.txt, xy_image.txt, xy_image.bin
// deleted; the micro folder created.
util::Status ResetMicrobeamFiles(const std::string& acquisitionFolder);

// Writes the batch as findrun.bat / findrun.sh into the installation folder (removing
// cmdout.dat first) and returns its path.
util::Expected<std::string> WriteBatch(const std::string& installFolder,
                                       const platform::BatchScript& script,
                                       platform::ScriptDialect dialect);

} // namespace nd::workbench
