/*
 * Turns the argument list of a track command into a TrackArgs and checks the acquisition folder on
 * disk. The two steps are separate: ParseTrackArgs looks at the text alone, and
 * CheckAcquisitionFolder is called with the folder it returned. Both write their own message to
 * err, so a caller only has to end with a failure status.
 */
#include "cli/track_args.h"

#include <cmath>
#include <filesystem>
#include <ostream>

#include "util/paths.h"

namespace nd::cli {

namespace {

// A whole number text ("28", "27.5"); anything else (also "nan", "inf") is refused
// rather than read in part.
std::optional<double> StrictNumber(const std::string& text) {
    // std::stod throws when no number starts the text or it is out of range, and both end as
    // nullopt. "27.5px" reads 27.5 but uses 4 of 6 characters, so it is refused.
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value)) {
            return value;
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

std::optional<TrackArgs> ParseTrackArgs(const std::string& command,
                                        const std::vector<std::string>& args, bool allowKalman,
                                        const std::string& usage, std::ostream& err) {
    TrackArgs parsed;
    for (std::size_t k = 0; k < args.size(); ++k) {
        // Where allowKalman is false, --kalman matches no branch and is reported as an unexpected
        // argument.
        if (allowKalman && args[k] == "--kalman") {
            parsed.kalman = true;
        } else if (args[k] == "--max-travel") {
            // A travel of 0 or less, or no number, would link nothing or everything.
            if (k + 1 >= args.size() || !(parsed.maxTravel = StrictNumber(args[k + 1])) ||
                !(*parsed.maxTravel > 0)) {
                err << "nemacli " << command << ": --max-travel needs a number of pixels above 0"
                    << (k + 1 < args.size() ? ", not \"" + args[k + 1] + "\"" : std::string())
                    << "\n";
                return std::nullopt;
            }
            ++k;
        } else if (parsed.folder.empty() && args[k].rfind("--", 0) != 0) {
            // Only the first such argument becomes the folder; a second is refused below.
            parsed.folder = args[k];
        } else {
            err << "nemacli " << command << ": unexpected argument \"" << args[k] << "\"\n";
            return std::nullopt;
        }
    }
    if (parsed.folder.empty()) {
        err << usage;
        return std::nullopt;
    }
    return parsed;
}

bool CheckAcquisitionFolder(const std::string& command, const std::string& folder,
                            std::ostream& err) {
    std::error_code ec;
    if (std::filesystem::is_directory(util::PathFromUtf8(folder), ec)) {
        return true;
    }
    err << "nemacli " << command << ": acquisition folder not found: " << folder << "\n";
    return false;
}

} // namespace nd::cli
