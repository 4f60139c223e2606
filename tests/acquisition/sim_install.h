#pragma once
// An installation folder for the acquisition screen's tests: linkport and the image
// tools of the build beside it, and optionally ruvari8-sim serving it on a pseudo-
// terminal (COM3) and on loopback HTTP.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_link.h"
#include "platform/plain_services.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/child_clocks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

namespace nd::testing {

class SimInstall {
public:
    SimInstall() {
        // linkport reads comports.dat beside its own program file: a copy, not a link.
        const std::string linkport = AppProgram("linkport");
        std::filesystem::copy_file(linkport,
                                   dir.path() / std::filesystem::path(linkport).filename());
        for (const char* tool : {"picdec", "blobscan"}) {
            InstallApp(dir.path(), tool);
        }
    }

#ifndef _WIN32 // the simulator serves its serial side on a pseudo-terminal

    // Starts the simulator; false when it did not say it is ready.
    bool serve(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"serve",
                                      "--serial-link",
                                      (dir / "ruvari8").string(),
                                      "--com",
                                      "3",
                                      "--install",
                                      dir.str(),
                                      "--http",
                                      "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<simtest::SimProcess>(args);
        for (int i = 0; i < 4; ++i) {
            const std::string line = sim->readLine(10000);
            if (line.rfind("http ", 0) == 0) {
                httpAddress = line.substr(5);
            }
            if (line.rfind("serial ", 0) == 0) {
                serialReady = true;
            }
            if (!httpAddress.empty() && serialReady) {
                return true;
            }
        }
        return false;
    }

#endif

    void useSerial(device::AppState& app) const {
        app.link.comPort = 3;
        app.link.deviceAddress = "1.1.1.1";
        app.link.connected = true;
    }
    void useNetwork(device::AppState& app) const {
        app.link.comPort = 0;
        app.link.deviceAddress = httpAddress;
        app.link.connected = true;
    }

    TempDir dir{"acq"};
#ifndef _WIN32
    std::unique_ptr<simtest::SimProcess> sim;
#endif
    std::string httpAddress;
    bool serialReady = false;
};

} // namespace nd::testing
