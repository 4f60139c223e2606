#pragma once
// setup.dat: how an acquisition is analysed (tracking or microbeam) and whether the
// chemotaxis assay is on. Two CR LF lines: "track" or "micro", then "chemo0:" + circle
// size when the assay is on, else an empty line.
#include <optional>
#include <string>

#include "util/expected.h"

namespace nd::store {

struct SetupToSave {
    bool microbeam = false;
    bool chemotaxisOn = false;
    bool hspotLayout = true;    // the "2+O Hspot" option, the only layout offered
    std::string circleSizeText; // text of the circle-size field, as typed
};

struct SetupInfo {
    bool microbeam = false;
    // Line 2 as read ("" turns chemotaxis off, anything else on). Empty when the folder
    // holds no setup.dat: the chemotaxis state is then left as it is.
    std::optional<std::string> chemoLine;
};

// Writes folder/setup.dat, replacing an older one. Callers that follow the old habit of
// ignoring write errors may drop the result.
util::Status SaveSetup(const std::string& folder, const SetupToSave& setup);

// Reads folder/setup.dat. Without the file, the mode is microbeam exactly when the folder
// holds resmicro.txt (an acquisition recorded in microbeam mode).
SetupInfo LoadSetup(const std::string& folder);

} // namespace nd::store
