#pragma once
// The files a run writes as it starts: the choices it was started with, what the image
// tools and the analysis read about the station being recorded, and the station's fresh
// tracking logs. Each function stops at the first failed save and names its file; the
// run controller tells the failure and does not start the station (a run never records
// into a half-written folder).
#include <string>

#include "platform/services.h"
#include "store/run_files.h"
#include "store/setup_file.h"
#include "store/stations.h"
#include "util/expected.h"

namespace nd::acquisition {

// stations.dat and setup.dat in `folder`: the project's defaults for the next run, and in
// each station's folder how its recording was made.
util::Status SaveRunChoices(const std::string& folder, const store::StationList& stations,
                            const store::SetupToSave& setup);

// Where a station records and what it is recorded with.
struct StationStart {
    std::string installFolder;
    std::string projectFolder;
    std::string stationFolder;
    std::string deviceAddress;
};

// The device address (ipdata.dat) and config.dat in the installation folder, and the
// training copied into the station's folder and into the project.
util::Status SaveStationSettings(const StationStart& station, const store::ConfigValues& config);

// Deletes the detections and track rows an earlier recording left in the station's folder
// and starts its shape log again, pausing after each removal as the start always has.
util::Status ResetTrackingLogs(platform::Clock& clock, const std::string& stationFolder);

// rundata.dat in the installation folder and the station's folder: the recording started
// at `startText` ("yyyy/mm/dd hh:mm:ss") for `lapseText` minutes.
util::Status SaveRunData(const StationStart& station, const std::string& startText,
                         const std::string& lapseText, bool microbeam);

} // namespace nd::acquisition
