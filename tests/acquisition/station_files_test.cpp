// The files a station's start writes, in the order the run controller writes them: a
// failed save names its file and nothing after it is written, so a station never starts
// on a half-written folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "acquisition/run/station_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

namespace nd::acquisition {
namespace {

namespace fs = std::filesystem;

// Every file of a start, relative to the installation folder, in the order written.
const char* const kStartFiles[] = {
    "exp/acq/stations.dat",
    "exp/acq/setup.dat",
    "ipdata.dat",
    "config.dat",
    "exp/acq/training.dat",
    "exp/training.dat",
    "exp/acq/xy_shapes.txt",
    "rundata.dat",
    "exp/acq/rundata.dat",
};

// The start's saves as the controller makes them, ending at the first failure.
util::Status SaveStart(platform::Clock& clock, const std::string& install) {
    const StationStart station{install, install + "/exp", install + "/exp/acq", "1.1.1.1"};
    store::StationList stations;
    for (size_t i = 0; i < stations.size(); ++i) {
        stations[i] = "[" + std::to_string(i + 1) + "] Station" + std::to_string(i + 1);
    }
    if (auto saved = SaveRunChoices(station.stationFolder, stations, {}); !saved) {
        return saved;
    }
    if (auto saved = SaveStationSettings(station, {"exp", "[ - - ]", 5, ";"}); !saved) {
        return saved;
    }
    if (auto saved = ResetTrackingLogs(clock, station.stationFolder); !saved) {
        return saved;
    }
    return SaveRunData(station, "2025/01/31 14:05:00", "5", false);
}

TEST(StationFilesTest, AFailedSaveNamesItsFileAndWritesNothingAfterIt) {
    const std::string none;
    std::vector<std::string> cases{none};
    cases.insert(cases.end(), std::begin(kStartFiles), std::end(kStartFiles));
    for (const auto& blocked : cases) {
        SCOPED_TRACE(blocked.empty() ? "nothing blocked" : blocked);
        nd::testing::TempDir dir{"start"};
        platform::VirtualClock clock;
        dir.write("training.dat", "1\n");
        // What an earlier recording into the same folder left.
        for (const char* log : {"xy_worms.bin", "xy_worms.txt", "xy_image.txt"}) {
            dir.write(std::string("exp/acq/") + log, "old");
        }
        if (!blocked.empty()) {
            fs::create_directories(dir / blocked); // a folder in place of the file
        }

        const util::Status saved = SaveStart(clock, dir.str());

        if (blocked.empty()) {
            ASSERT_TRUE(saved) << saved.error();
            for (const char* f : kStartFiles) {
                EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
            }
            for (const char* log : {"xy_worms.bin", "xy_worms.txt", "xy_image.txt"}) {
                EXPECT_FALSE(dir.exists(std::string("exp/acq/") + log)) << log;
            }
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().find(fs::path(blocked).filename().string()), std::string::npos)
            << saved.error();
        bool after = false;
        for (const char* f : kStartFiles) {
            if (after) {
                EXPECT_FALSE(dir.exists(f)) << f << " was written after the failure";
            }
            after = after || blocked == f;
        }
    }
}

} // namespace
} // namespace nd::acquisition
