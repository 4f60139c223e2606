#pragma once
// The arguments the commands on one acquisition's detection and track files share:
// "ACQ [--kalman] [--max-travel PX]", and the check that ACQ is a folder.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace nd::cli {

struct TrackArgs {
    std::string folder;
    std::optional<double> maxTravel;
    bool kalman = false;
};

// Parses the arguments of `command`; on a fault writes the reason (or `usage`) to err
// and returns nothing.
std::optional<TrackArgs> ParseTrackArgs(const std::string& command,
                                        const std::vector<std::string>& args, bool allowKalman,
                                        const std::string& usage, std::ostream& err);

// True when folder is a folder; otherwise says so on err.
bool CheckAcquisitionFolder(const std::string& command, const std::string& folder,
                            std::ostream& err);

} // namespace nd::cli
