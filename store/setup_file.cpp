/*
 * Stores the analysis mode and chemotaxis line of a folder and reads them back, falling back on
 * the folder's contents when setup.dat is absent.
 */
#include "store/setup_file.h"

#include <filesystem>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::store {

util::Status SaveSetup(const std::string& folder, const SetupToSave& setup) {
    const std::string line2 =
        (setup.chemotaxisOn && setup.hspotLayout) ? "chemo0:" + setup.circleSizeText : "";
    return util::WriteLinesCrLf(util::PathFromUtf8(util::JoinPath(folder, "setup.dat")),
                                {setup.microbeam ? "micro" : "track", line2});
}

SetupInfo LoadSetup(const std::string& folder) {
    SetupInfo info;
    const auto file = util::PathFromUtf8(util::JoinPath(folder, "setup.dat"));
    std::error_code ec;
    // With an error code, exists does not throw; a failed check counts as a missing file.
    if (!std::filesystem::exists(file, ec)) {
        info.microbeam =
            std::filesystem::exists(util::PathFromUtf8(util::JoinPath(folder, "resmicro.txt")), ec);
        return info;
    }
    auto lines = util::ReadLines(file);
    if (!lines) {
        return info; // an unreadable file reads as tracking, chemotaxis untouched
    }
    if (!lines->empty()) {
        info.microbeam = (*lines)[0] == "micro";
    }
    // A file with one line gives "", which turns chemotaxis off, unlike the empty optional of the
    // returns above.
    info.chemoLine = lines->size() >= 2 ? (*lines)[1] : std::string();
    return info;
}

} // namespace nd::store
