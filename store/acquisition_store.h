#pragma once
// The on-disk data model: projects are folders in the installation folder, acquisitions
// are folders in a project, frames are JPEG files whose names carry their index.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/datetime.h"
#include "util/expected.h"

namespace nd::store {

// installation folder + separator + project name
std::string ProjectPath(std::string_view installFolder, std::string_view projectName);

// Every entry of the installation folder whose name has no extension and does not begin
// with "." (directories and extensionless files alike), sorted by name without regard
// to case, as the operator's file system lists them.
std::vector<std::string> ListProjects(std::string_view installFolder);

// "yyyymmdd_hhmm_" + filtered(base + "_" + filtered(station label) [+ "[" offset "m]"]).
// cycleOffsetMinutes is empty for a single run.
std::string ComposeAcquisitionName(std::string_view baseName, std::string_view stationLabel,
                                   std::optional<int> cycleOffsetMinutes,
                                   const util::LocalDateTime& now);

// Creates, each only when missing, the project folder, the acquisition folder, its img
// folder and, in microbeam mode, its micro folder. Returns the acquisition folder path;
// an error (naming the folder) when one of them cannot be made, so a run never goes on
// without its folder.
util::Expected<std::string> CreateAcquisitionFolder(std::string_view installFolder,
                                                    std::string_view projectName,
                                                    std::string_view acquisitionName,
                                                    bool microbeam);

// The device address with every "." and ":" replaced by "_" (1.1.1.1 -> 1_1_1_1,
// 127.0.0.1:8080 -> 127_0_0_1_8080).
std::string DeviceTag(std::string_view deviceAddress);

// acquisition folder + separator + "img" + separator + "c" + tag + "f"; a frame is
// prefix + index + ".jpg", its grayscale copy prefix + index + ".pgm".
std::string FramePrefix(std::string_view acquisitionFolder, std::string_view deviceAddress);

// The smallest frame index above lastIndex among the files prefix + "*." + kind (kind
// "jpg" or "pgm"), or 0 when there is none; indices of 9999 and more are never found.
// A file whose index text is not a number reads as index 0.
int NextFrameIndex(std::string_view prefix, int lastIndex, std::string_view kind);

// Deletes the temporary grayscale frames (prefix + "*.pgm") of an acquisition.
void PurgeGrayFrames(std::string_view acquisitionFolder, std::string_view deviceAddress);

} // namespace nd::store
