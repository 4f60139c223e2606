#pragma once
// A track rebuild as the workbench runs it: the bad-frame filter first (asking the
// operator or not, as the caller says), then the reprocessing tracker over the frames it
// left usable.
#include <string>

#include "tracking/retrack.h"
#include "workbench/core/bad_frames.h"

namespace nd::workbench {

struct RebuildResult {
    std::string takenOut; // frames the filter took out, joined by ";"
    // Why the bad-frame filter could not run (a damaged xy_image.bin); the tracks were
    // then rebuilt from every frame that has detections.
    std::string filterError;
    tracking::RetrackResult tracks;
};

// A damaged xy_image.bin ends only the filter: the rebuild goes on without it and says
// why in filterError. When the tracker fails as well, its error follows the filter's.
util::Expected<RebuildResult> RebuildTracks(const std::string& acquisitionFolder, bool ask,
                                            const tracking::RetrackOptions& options,
                                            const FilterServices& services = {},
                                            tracking::TrailCanvas* canvas = nullptr);

// The same filter, then the assignment linker, which rebuilds worm_trails_assigned.csv
// and leaves worm_trails.csv alone.
util::Expected<RebuildResult> RebuildAssignedTracks(const std::string& acquisitionFolder,
                                                    double maxTravel);

// The picture shown under a rebuild: the first of frames 0-3 found in the acquisition's
// img folder, else the installation folder's preview.jpg.
std::string RebuildBackgroundImage(const std::string& acquisitionFolder,
                                   const std::string& installFolder);

} // namespace nd::workbench
