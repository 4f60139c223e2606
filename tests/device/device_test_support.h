#pragma once
// The instrument for device tests: an installation folder with its own copy of
// linkport, ruvari8-sim serving COM3 (serial) and/or HTTP on loopback, a clock that
// runs fixed waits virtually but lets real children answer, and a view that records.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "device/device.h"
#include "device/station_move.h"
#include "platform/plain_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

namespace nd::device::testing {

// Virtual time for every wait; while a started child is still running, a wait also
// yields real time (at most its own length), so linkport can answer. A test then takes
// as long as the children need, not as long as the time limits allow.
class ChildAwareClock : public platform::VirtualClock {
public:
    explicit ChildAwareClock(platform::SpawnProcessStarter& processes) : processes_(processes) {}
    void wait(int ms) override;

private:
    platform::SpawnProcessStarter& processes_;
};

class RecordingView : public DeviceView {
public:
    void showStatus(const std::string& text) override { texts.push_back(text); }
    void showMessagesPanel(bool visible) override { panel.push_back(visible); }
    void showPreview(const std::string& file) override { previews.push_back(file); }
    bool microbeamSelected() override { return microbeam; }
    void connected(int mode) override { connectMode = mode; }
    std::vector<std::string> texts;
    std::vector<bool> panel;
    std::vector<std::string> previews;
    bool microbeam = false;
    int connectMode = -1;
};

// ruvari8-sim serve in a temporary installation folder.
class SimInstrument {
public:
    // `serial`: serve COM3 through comports.dat; `http`: serve on 127.0.0.1, free port.
    SimInstrument(bool serial, bool http, const std::vector<std::string>& extra = {});
    ~SimInstrument();
    bool ready() const { return ready_; }
    std::string install() const { return install_.str(); }
    const nd::testing::TempDir& folder() const { return install_; }
    std::string address() const { return address_; } // "127.0.0.1:PORT"
    // The commands and requests the simulator received so far, in order ("VERSION",
    // "GET /control?var=lamp&val=30", ...).
    std::vector<std::string> received() const;
    // Waits (real time, at most `ms`) for the simulator to end by itself.
    bool waitForExit(int ms);
    std::string log() const;

private:
    nd::testing::TempDir install_{"device"};
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string address_;
};

// The services and a device over them.
struct Rig {
    explicit Rig(const std::string& install, DeviceProfile profile = DeviceProfile::Launcher(),
                 int comPort = 3, const std::string& address = "1.1.1.1");
    platform::SpawnProcessStarter processes;
    ChildAwareClock clock{processes};
    platform::ScriptedDialogs dialogs;
    AppState app;
    RecordingView view;
    Device device;
};

} // namespace nd::device::testing
