/*
 * Prepares the files around a station's start with free functions that keep no state between
 * calls. The saving functions hand back the first failed status unchanged, and files written
 * before it stay as they are, since nothing is rolled back. Clearing the old logs follows another
 * rule: of its steps, only the shape log's reset can make it fail.
 */
#include "acquisition/run/station_files.h"

#include <filesystem>

#include "analysis/clump_file.h"
#include "tracking/detection_files.h"
#include "training/detection_params.h"
#include "util/paths.h"

namespace nd::acquisition {

namespace {

// Deletes a file when present and pauses after it.
void RemoveWithPause(platform::Clock& clock, const std::string& path, int pauseMs) {
    // With an error code the removal gives false both for a missing file and for a failed
    // deletion, so neither pauses nor reaches the caller.
    std::error_code ec;
    if (std::filesystem::remove(util::PathFromUtf8(path), ec)) {
        clock.wait(pauseMs);
    }
}

} // namespace

util::Status SaveRunChoices(const std::string& folder, const store::StationList& stations,
                            const store::SetupToSave& setup) {
    if (auto saved = store::SaveStations(folder, stations); !saved) {
        return saved;
    }
    return store::SaveSetup(folder, setup);
}

util::Status SaveStationSettings(const StationStart& station, const store::ConfigValues& config) {
    if (auto saved = store::WriteAddress(station.installFolder, station.deviceAddress); !saved) {
        return saved;
    }
    if (auto saved = store::WriteConfig(station.installFolder, config); !saved) {
        return saved;
    }
    if (auto saved = training::CopyTrainingInto(station.installFolder, station.stationFolder);
        !saved) {
        return saved;
    }
    // Reached only once the station's folder has its own copy.
    return training::CopyTrainingInto(station.installFolder, station.projectFolder);
}

// The waits here add up to 160 ms when all three paused files are deleted (50 + 50 + 50 + 10) and
// to 50 ms when none is, because the one after the shape log is unconditional.
util::Status ResetTrackingLogs(platform::Clock& clock, const std::string& stationFolder) {
    RemoveWithPause(clock, util::JoinPath(stationFolder, tracking::kWormsFile), 50);
    RemoveWithPause(clock, util::JoinPath(stationFolder, "xy_worms.txt"), 50);
    // The clumps of an earlier recording in this folder would be counted with the new
    // one's detections.
    std::error_code ignored; // a file that is not there is what is wanted
    std::filesystem::remove(util::PathFromUtf8(util::JoinPath(stationFolder, analysis::kClumpFile)),
                            ignored);
    if (auto reset = tracking::ResetShapeLog(stationFolder); !reset) {
        return reset;
    }
    clock.wait(50);
    RemoveWithPause(clock, util::JoinPath(stationFolder, "xy_image.txt"), 10);
    return {};
}

util::Status SaveRunData(const StationStart& station, const std::string& startText,
                         const std::string& lapseText, bool microbeam) {
    return store::WriteRunData(station.installFolder, {station.deviceAddress, station.stationFolder,
                                                       startText, lapseText, microbeam ? 1 : 0});
}

} // namespace nd::acquisition
