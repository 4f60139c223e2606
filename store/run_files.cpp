/*
 * Keeps settings, the device address and run data in text files where a value is known only by its
 * line position, so writers and readers must agree on the order. The readers go through Lines,
 * which turns a missing or unreadable file into an empty optional, and check the line count before
 * indexing. Read failures surface as defaults or an empty optional, while the writers return the
 * status of the write.
 */
#include "store/run_files.h"

#include <filesystem>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::store {

namespace {

// Lines of a settings file, or nothing when it does not exist or cannot be read.
std::optional<std::vector<std::string>> Lines(const std::string& folder, const char* name) {
    auto lines = util::ReadLines(util::PathFromUtf8(util::JoinPath(folder, name)));
    if (!lines) {
        return std::nullopt;
    }
    return std::move(*lines);
}

} // namespace

LauncherConfig ReadLauncherConfig(const std::string& installFolder) {
    LauncherConfig config;
    const auto lines = Lines(installFolder, "config.dat");
    if (!lines) {
        return config;
    }
    if (lines->size() >= 3) {
        // The level is a 16-bit value; one beyond that range would overflow the
        // brightness command (level x 15), so it counts as no level at all.
        const long long level = util::RoundToInteger(util::LeadingNumber((*lines)[2]));
        config.lightLevel = level >= -32768 && level <= 32767 ? static_cast<int>(level) : 5;
    }
    if (lines->size() >= 4) {
        config.fieldSeparator = (*lines)[3];
    }
    // Catches zero and negative levels, which pass the 16-bit range test; a line of "0.4" rounds
    // to 0 and so ends as 5 too.
    if (config.lightLevel <= 0) {
        config.lightLevel = 5;
    }
    return config;
}

ScreenConfig ReadScreenConfig(const std::string& installFolder) {
    ScreenConfig config;
    if (const auto ip = Lines(installFolder, "ipdata.dat")) {
        // A file without lines gives an empty address, not an absent one, so the caller can tell
        // it from a missing file.
        config.address = ip->empty() ? std::string() : (*ip)[0];
    }
    if (const auto lines = Lines(installFolder, "config.dat")) {
        config.hasConfig = true;
        // An empty first line keeps "default", whereas an empty second line does replace the
        // label.
        if (!lines->empty() && !(*lines)[0].empty()) {
            config.projectName = (*lines)[0];
        }
        if (lines->size() >= 2) {
            config.trainingLabel = (*lines)[1];
        }
        if (lines->size() >= 3) {
            config.lightLevel = util::LeadingNumber((*lines)[2]);
        }
    }
    // The level stays a fraction here: 0.4 is kept, though ReadLauncherConfig makes 5 of it.
    if (config.lightLevel <= 0) {
        config.lightLevel = 5;
    }
    return config;
}

std::string ReadProjectName(const std::string& installFolder) {
    const auto lines = Lines(installFolder, "config.dat");
    if (!lines || lines->empty() || (*lines)[0].empty()) {
        return "default";
    }
    return (*lines)[0];
}

// The line order must match the indices used by the readers above: project name, label, level,
// separator. A level of 7 is written as "7.0".
util::Status WriteConfig(const std::string& installFolder, const ConfigValues& values) {
    const std::string label = values.trainingLabel == "[ Now ]" ? "[ - - ]" : values.trainingLabel;
    return util::WriteLinesCrLf(util::PathFromUtf8(util::JoinPath(installFolder, "config.dat")),
                                {values.projectName, label,
                                 util::FormatFixed(values.lightLevel, 1, '.'),
                                 values.fieldSeparator});
}

std::optional<std::string> ReadAddress(const std::string& installFolder) {
    const auto lines = Lines(installFolder, "ipdata.dat");
    if (!lines) {
        return std::nullopt;
    }
    return lines->empty() ? std::string() : (*lines)[0];
}

util::Status WriteAddress(const std::string& installFolder, const std::string& address) {
    return util::WriteLinesCrLf(util::PathFromUtf8(util::JoinPath(installFolder, "ipdata.dat")),
                                {address});
}

util::Status WriteRunData(const std::string& installFolder, const RunData& run) {
    // The length must stay the fourth line, where ReadRunLapse looks for it.
    const std::vector<std::string> lines = {run.deviceAddress, run.acquisitionFolder, run.startText,
                                            run.lengthText, std::to_string(run.mode)};
    // The first failure ends the loop, so when the installation folder cannot be written the
    // acquisition folder gets no copy.
    for (const auto& folder : {installFolder, run.acquisitionFolder}) {
        auto status =
            util::WriteLinesCrLf(util::PathFromUtf8(util::JoinPath(folder, "rundata.dat")), lines);
        if (!status) {
            return status;
        }
    }
    return {};
}

int ReadRunLapse(const std::string& acquisitionFolder) {
    const auto lines = Lines(acquisitionFolder, "rundata.dat");
    if (!lines || lines->size() < 4) {
        return 5;
    }
    const double minutes = util::LeadingNumber((*lines)[3]);
    // Tested before rounding, so 5.2 falls through to the default and 2.5 becomes 2; the result
    // lies in 0 to 5.
    if (minutes > 0 && minutes <= 5) {
        return static_cast<int>(util::RoundToInteger(minutes));
    }
    return 5;
}

} // namespace nd::store
