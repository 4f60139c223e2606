#pragma once
// What a power cut or a killed program can leave half-written in an acquisition folder,
// and how the recovery of a cut-off run cuts it back before the folder is reprocessed: a
// frame cut mid-file, a detection block cut mid-record (xy_worms.bin) and a track line
// cut mid-line (worm_trails.csv). The readers pass over such ends already; cut back, the
// files hold only whole records again. Nothing is thrown away: what is removed is kept
// in the folder's cut_off/ folder.
#include <cstdint>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::workbench {

inline constexpr const char* kCutOffFolder = "cut_off";

struct CutBack {
    std::string file;           // what was cut back (or a frame moved out of img/)
    std::uintmax_t kept = 0;    // bytes left in it (0 for a frame moved out)
    std::uintmax_t removed = 0; // bytes moved to cut_off/
};

// What a folder holds of its run: frames on disk, and whole detection blocks.
struct RunProgress {
    int framesRecorded = 0;
    int framesProcessed = 0;
};
RunProgress ReadRunProgress(const std::string& acquisitionFolder);

// For a folder whose run was cut off: "FOLDER was cut off with N frames recorded, M
// processed: nemacli recover finishes it"; empty for any other folder.
std::string CutOffNotice(const std::string& acquisitionFolder);

// Cuts back the half-written ends; an error names the file and the reason, and leaves
// that file as it was.
util::Expected<std::vector<CutBack>> CutBackHalfWrittenFiles(const std::string& acquisitionFolder);

} // namespace nd::workbench
