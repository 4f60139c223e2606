// The camera HTTP side end to end against ruvari8-sim's loopback server.
#include <algorithm>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device/answers.h"
#include "device/commands.h"
#include "device_test_support.h"
#include "launcher/launcher_controller.h"

namespace nd::device::testing {
namespace {

// Keeps the query part of control requests and their order: "GET /control?var=lamp&val=30" becomes
// "var=lamp&val=30", as the prefix is 13 characters long. Other requests, such as "GET /status",
// are dropped.
std::vector<std::string> Controls(const std::vector<std::string>& received) {
    std::vector<std::string> out;
    for (const auto& r : received) {
        if (r.rfind("GET /control?", 0) == 0)
            out.push_back(r.substr(13));
    }
    return out;
}

// A loopback port that nothing listens on.
std::string ClosedAddress() {
    // The port in the address is zero, so bind lets the system pick a free one and getsockname
    // reads back which. The socket never calls listen, and after the close the number serves as an
    // address that refuses connections.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    // The port is stored in network byte order and has to be converted before it is printed.
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

TEST(HttpSim, TextsFramesAndPositions) {
    // The polls run on virtual time and HTTP needs no child process to wait for, so the
    // carousel moves at once here.
    SimInstrument sim(false, true, {"--travel-ms", "0"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    // The rigs in this file pass COM port 0 in place of the default 3, since the simulator serves
    // HTTP only here.
    Rig rig(sim.install(), DeviceProfile::Launcher(), 0, sim.address());
    const std::string a = sim.address();
    EXPECT_EQ(rig.device.httpGetText(ControlUrl(a, LampSetting(5))), "OK");
    const std::string status = rig.device.httpGetText(CameraUrl(a, kPathStatus));
    EXPECT_NE(status.find("\"lamp\""), std::string::npos) << status;
    EXPECT_LE(status.size(), 1024u);
    // Refused requests and unreachable cameras both count as no connection.
    EXPECT_EQ(rig.device.httpGetText(ControlUrl(a, Setting("nothing", 1))), "-1");
    EXPECT_EQ(rig.device.httpGetText(ControlUrl(ClosedAddress(), LampSetting(5))), "-1");
    EXPECT_EQ(rig.device.checkDeviceStatus(a), 1);
    EXPECT_EQ(rig.device.setCameraControl(a, Setting(kVarBlueLight, 0)), 1);

    EXPECT_EQ(rig.device.captureFrame(a), 1);
    // A JPEG starts with the bytes FF D8, so comparing two bytes tells a picture from an error
    // text or an empty file.
    EXPECT_EQ(sim.folder().read("preview.jpg").compare(0, 2, "\xff\xd8"), 0);
    // A failed download has to report false and also leave no file behind, which the next check
    // covers.
    EXPECT_FALSE(rig.device.downloadFile(CameraUrl(ClosedAddress(), kPathCapture),
                                         (sim.folder() / "x.jpg").string()));
    EXPECT_FALSE(sim.folder().exists("x.jpg"));

    StationMoveHooks hooks;
    const StationMoveResult r = RunStationMove(rig.device, a, 3, 5, hooks);
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(rig.device.queryDevicePosition(a, Setting(kVarStation, 3), 3), kPositionArrived);
    // Only the remainder is checked, so the test does not depend on how far the carousel has got:
    // any multiple of 200 passes.
    EXPECT_EQ(rig.device.queryDevicePosition(a, Setting(kVarStation, 4), 4) % 200, 0);
    EXPECT_EQ(rig.device.queryDevicePosition(ClosedAddress(), Setting(kVarStation, 3), 3),
              kPositionNoAnswer);
}

// One simulator serves both profiles in turn, and its log keeps growing, so the second half has to
// skip the settings the first half sent.
TEST(HttpSim, SetUpTablesOfBothCopies) {
    SimInstrument sim(false, true);
    ASSERT_TRUE(sim.ready()) << sim.log();
    const std::string a = sim.address();
    {
        // Each block has its own Rig and so a fresh clock, which keeps the waiting time of one
        // set-up apart from the other. Here it adds up to 250 + 1750 + 100 = 2100 ms, all virtual.
        Rig rig(sim.install(), DeviceProfile::Launcher(), 0, a);
        EXPECT_EQ(rig.device.configureCamera(a, 0, 5), 1);
        EXPECT_EQ(rig.app.imageWidth, 1600);
        EXPECT_EQ(rig.view.texts.front(), "Connecting to IP" + a);
        EXPECT_EQ(rig.view.texts.back(), "Setting OK...");
        // Pauses of 250 ms after each setting but the pixel correction, and the closing
        // 100 ms.
        EXPECT_EQ(rig.clock.totalWaitedMs(), 250 + 7 * 250 + 100);
    }
    // The order is part of the check: agc_gain goes out twice, as 1 in third place and as 0 at the
    // end. Light level 5 becomes lamp 30, and 5.5 becomes 33 further down, so the factor is 6.
    EXPECT_EQ(
        Controls(sim.received()),
        (std::vector<std::string>{"var=framesize&val=13", "var=aec_value&val=1100",
                                  "var=agc_gain&val=1", "var=quality&val=16", "var=lamp&val=30",
                                  "var=lenc&val=1", "var=wpc&val=1", "var=agc_gain&val=0"}));
    // This is the index of the first setting the second profile sends; it is 8 if the list above
    // matched.
    const std::size_t before = Controls(sim.received()).size();
    {
        Rig rig(sim.install(), DeviceProfile::AcquisitionScreen(), 0, a);
        // Mode 0 sends seven settings and mode 1 five: the second call leaves out lenc and wpc and
        // changes framesize from 13 to 10 and quality from 16 to 6. The image size checked below
        // is the one left by mode 1.
        EXPECT_EQ(rig.device.configureCamera(a, 0, 5.5), 1);
        EXPECT_EQ(rig.device.configureCamera(a, 1, 5.5), 1);
        EXPECT_EQ(rig.app.imageWidth, 1024);
        EXPECT_EQ(rig.app.imageHeight, 768);
        EXPECT_EQ(rig.view.panel.front(), true);
    }
    const auto all = Controls(sim.received());
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{
                  "var=framesize&val=13", "var=aec_value&val=1200", "var=agc_gain&val=0",
                  "var=quality&val=16", "var=lamp&val=33", "var=lenc&val=1", "var=wpc&val=1",
                  "var=framesize&val=10", "var=aec_value&val=1200", "var=agc_gain&val=0",
                  "var=quality&val=6", "var=lamp&val=33"}));
}

// The launcher's network Connect: the camera refuses the frame size, so the set-up
// stops there with the address, and nothing after it is sent.
TEST(HttpSim, FailedFrameSizeStopsTheSetUp) {
    // The fault hits the second request. The status query is the first and still succeeds, so the
    // launcher gets as far as framesize before it is refused.
    SimInstrument sim(false, true, {"--fault", "error:2"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    const std::string a = sim.address();
    Rig rig(sim.install(), DeviceProfile::Launcher(), 0, a);
    platform::RecordingFileBrowser browser;
    launcher::LauncherController launcher(sim.install(), rig.app, rig.dialogs, browser,
                                          &rig.device);
    EXPECT_FALSE(launcher.connect(a));
    EXPECT_EQ(rig.dialogs.texts(), std::vector<std::string>{"Error connecting to " + a});
    EXPECT_EQ(launcher.view().news, "Connection ERROR");
    EXPECT_FALSE(rig.app.link.connected);
    EXPECT_FALSE(launcher.view().timerEndEnabled);
    // The full request list is compared rather than Controls(), so the status query counts too and
    // any setting sent after the refusal would show up.
    EXPECT_EQ(sim.received(),
              (std::vector<std::string>{"GET /status", "GET /control?var=framesize&val=13"}));
}

TEST(HttpSim, LauncherConnectsOverTheNetwork) {
    SimInstrument sim(false, true);
    ASSERT_TRUE(sim.ready()) << sim.log();
    const std::string a = sim.address();
    Rig rig(sim.install(), DeviceProfile::Launcher(), 0, a);
    platform::RecordingFileBrowser browser;
    launcher::LauncherController launcher(sim.install(), rig.app, rig.dialogs, browser,
                                          &rig.device);
    EXPECT_TRUE(launcher.connect(a));
    EXPECT_EQ(launcher.view().news, "Connected to" + a);
    // The address is stored as a single line ending in CR LF, in the installation folder the
    // launcher was given.
    EXPECT_EQ(sim.folder().read("ipdata.dat"), a + "\r\n");
    EXPECT_TRUE(rig.dialogs.records().empty());
    // The launcher's light level (5 without config.dat) goes out as lamp 30.
    const auto controls = Controls(sim.received());
    EXPECT_NE(std::find(controls.begin(), controls.end(), "var=lamp&val=30"), controls.end());
    // Eight is the full launcher set-up, as listed in SetUpTablesOfBothCopies, so no setting was
    // left out or repeated.
    EXPECT_EQ(controls.size(), 8u);

    // A camera that is not there at all.
    const std::string gone = ClosedAddress();
    // The same launcher is used again after a successful connection. The dialog record was still
    // empty above, so the one text expected below comes from this call. It differs from the text
    // for a refused frame size, which needs a camera that answers.
    EXPECT_FALSE(launcher.connect(gone));
    EXPECT_EQ(rig.dialogs.texts(),
              std::vector<std::string>{"IP Connection ERROR!. check if device is ON, and #ID"});
    EXPECT_EQ(launcher.view().news, "Connection ERROR");
}

TEST(HttpSim, StalledCameraTimesOut) {
    SimInstrument sim(false, true, {"--fault", "stall"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    Rig rig(sim.install(), DeviceProfile::Launcher(), 0, sim.address());
    // The short limit applies to both calls below; without it the test would last as long as the
    // device's own time-out.
    rig.device.setHttpTimeoutMs(300);
    int events = 0;
    // The callback counts how often the clock lets window events run, which shows that the device
    // keeps going through the clock while a request is pending.
    rig.clock.onEvents = [&] { ++events; };
    // Both calls come back with the failure instead of hanging on the stalled camera (how
    // long the time-out takes is the machine's business, not this test's).
    EXPECT_EQ(rig.device.httpGetText(CameraUrl(sim.address(), kPathStatus)), "-1");
    EXPECT_GT(events, 5); // the screen kept running meanwhile
    EXPECT_EQ(rig.device.checkDeviceStatus(sim.address()), -1);
}

TEST(HttpSim, SilentInstrumentRetriesTenTimesThenGivesUpQuietly) {
    // No simulator is started: a bare folder and an address without a listener make up the silent
    // instrument.
    nd::testing::TempDir install("device");
    const std::string gone = ClosedAddress();
    Rig rig(install.str(), DeviceProfile::AcquisitionScreen(), 0, gone);
    EXPECT_EQ(rig.device.connectDevice(3, gone, 5), -1);
    std::vector<std::string> expected{"Connecting to COM0"};
    // The first attempt has no number, so the ten retries are numbered 2 to 11.
    for (int n = 2; n <= 11; ++n)
        expected.push_back("Connection Retry #" + std::to_string(n));
    EXPECT_EQ(rig.view.texts, expected);
    EXPECT_TRUE(rig.dialogs.records().empty());
    // The waits come to 10300 ms, but on the virtual clock, so the test does not have to sit
    // through them.
    EXPECT_EQ(rig.clock.totalWaitedMs(), 300 + 10 * 1000);
}

} // namespace
} // namespace nd::device::testing
