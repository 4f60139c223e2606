// The serial command channel end to end: the real linkport against ruvari8-sim on a
// pseudo-terminal registered as COM3 in the installation folder's comports.dat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "device/answers.h"
#include "device/commands.h"
#include "device_test_support.h"
#include "launcher/launcher_controller.h"

namespace nd::device::testing {
namespace {

// The two marker bytes alone are not enough: at least five bytes are needed, so a file cut off
// right after its start does not pass.
bool IsJpeg(const std::string& data) {
    return data.size() > 4 && data.compare(0, 2, "\xff\xd8") == 0;
}

TEST(SerialSim, CommandsAnswersAndTheHeldAnswerFile) {
    SimInstrument sim(true, false);
    ASSERT_TRUE(sim.ready()) << sim.log();
    // The defaults are COM3 and 1.1.1.1. With a COM port set, the commands below travel over the
    // serial line even though they name an address.
    Rig rig(sim.install());
    std::string answer;
    EXPECT_EQ(rig.device.sendDeviceCommand("1.1.1.1", kCmdVersion, &answer), 1);
    EXPECT_EQ(answer, "RUVARi8 simulator 1.0");

    // The answer file of counter 00 is held: the command answers through 01.
    const std::string held = AnswerFileName(sim.install(), rig.clock.localNow(), 0);
    sim.folder().write(std::filesystem::path(held).filename().string(), "old");
    // A flock lock belongs to this one open of the file, so another open of the same file, even in
    // the same process, cannot take it. It has to stay held until the command is done; closing fd
    // releases it.
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(rig.device.sendDeviceCommand("1.1.1.1", kCmdStatus), 1);
    // The held file must keep its old text, while the answer "OK" turns up in the file of counter
    // 01.
    EXPECT_EQ(sim.folder().read(std::filesystem::path(held).filename().string()), "old");
    EXPECT_EQ(sim.folder().read(
                  std::filesystem::path(AnswerFileName(sim.install(), rig.clock.localNow(), 1))
                      .filename()
                      .string()),
              "OK");
    ::close(fd);

    // A bad command gets an ERROR answer: failure, and an unreadable position.
    EXPECT_EQ(rig.device.sendDeviceCommand("1.1.1.1", "COMMAND=P9"), -1);
    EXPECT_EQ(rig.device.queryDevicePosition("1.1.1.1", "COMMAND=P9", 9), kPositionUnreadable);

    // A frame through linkport lands in the installation folder.
    EXPECT_EQ(rig.device.captureFrame("1.1.1.1"), 1);
    EXPECT_TRUE(IsJpeg(sim.folder().read("preview.jpg")));
    // The view is told once, with the same path the device reports as its preview file.
    EXPECT_EQ(rig.view.previews, std::vector<std::string>{rig.device.previewFile()});
}

TEST(SerialSim, FaultsMakeCommandsFail) {
    SimInstrument sim(true, false, {"--fault", "error"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    Rig rig(sim.install());
    EXPECT_EQ(rig.device.sendDeviceCommand("1.1.1.1", kCmdStatus), -1);
    // The instrument did answer, but not with a position, hence unreadable rather than no answer.
    EXPECT_EQ(rig.device.queryDevicePosition("1.1.1.1", StationCommand(2), 2), kPositionUnreadable);
    // The launcher's shutdown tells the operator.
    AppState& app = rig.app;
    platform::RecordingFileBrowser browser;
    launcher::LauncherController launcher(sim.install(), app, rig.dialogs, browser, &rig.device);
    // The reply has to be queued before the call, because shutdown() asks its question while it
    // runs.
    rig.dialogs.scriptAnswer(platform::Answer::Yes);
    launcher.shutdown();
    // The error follows the question directly, so the operator is told that the instrument did not
    // accept the command.
    EXPECT_EQ(rig.dialogs.texts(),
              (std::vector<std::string>{"Turn RUVARi8 system OFF?", "Communication ERROR"}));
}

TEST(SerialSim, SilentInstrumentGivesUpAfterTwoSeconds) {
    SimInstrument sim(true, false, {"--fault", "no-answer"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    Rig rig(sim.install());
    EXPECT_EQ(rig.device.sendDeviceCommand("1.1.1.1", kCmdStatus), -1);
    // Virtual time makes the moment of giving up exact: 2100 ms on every machine. The real time
    // linkport takes to run does not enter into it.
    EXPECT_EQ(rig.clock.nowMs(), 2100);
    // With no answer at all the result differs from the unreadable position that an ERROR answer
    // gives in the tests above.
    EXPECT_EQ(rig.device.queryDevicePosition("1.1.1.1", StationCommand(1), 1), kPositionNoAnswer);
}

TEST(SerialSim, MovesConfirmArrivalAtEveryStation) {
    SimInstrument sim(true, false);
    ASSERT_TRUE(sim.ready()) << sim.log();
    Rig rig(sim.install());
    StationMoveHooks hooks;
    // The list covers short steps of one station and, at the end, the long way back from 8 to 1.
    for (int station : {1, 2, 3, 4, 5, 6, 7, 8, 1}) {
        const StationMoveResult r = RunStationMove(rig.device, "1.1.1.1", station, 5.5, hooks);
        EXPECT_TRUE(r.commandSent) << station;
        EXPECT_TRUE(r.confirmed) << station;
        EXPECT_EQ(r.lastPosition, kPositionArrived) << station;
    }
    const auto received = sim.received();
    // Stops the test before the indexing below if fewer than three commands arrived.
    ASSERT_GE(received.size(), 3u);
    // The light goes out first, then Z, then the station. Level 5.5 x 15 is 82.5 and is sent as
    // 82. Only the first three commands are compared, since the number of position queries after
    // them depends on timing.
    EXPECT_EQ(received[0], "SET_led_brightness=82");
    EXPECT_EQ(received[1], "COMMAND=Z");
    EXPECT_EQ(received[2], "COMMAND=P1");
}

// START finds COM3 with COM1-2 skipped and COM4 on untouched; Connect sends the light;
// the hand-over resets the menu; Shutdown counts down.
TEST(SerialSim, LauncherConnectsAndShutsDown) {
    SimInstrument sim(true, false);
    ASSERT_TRUE(sim.ready()) << sim.log();
    Rig rig(sim.install());
    // The port is cleared so that the search has to find COM3 itself instead of starting from the
    // rig's default.
    rig.app.link.comPort = 0;
    sim.folder().write("config.dat", "p\r\n[ - - ]\r\n5.0\r\n;\r\n");
    // COM1 and COM2 lead nowhere, whatever devices this machine has.
    const std::string missing = (sim.folder() / "none").string();
    // The entry the simulator wrote for COM3 has to survive, so the file is read and extended
    // rather than replaced.
    sim.folder().write("comports.dat", sim.folder().read("comports.dat") + "COM1=" + missing +
                                           "\r\nCOM2=" + missing + "\r\n");
    platform::RecordingFileBrowser browser;
    launcher::LauncherController launcher(sim.install(), rig.app, rig.dialogs, browser,
                                          &rig.device);
    std::vector<std::string> news;
    // The callback may run for changes other than the news, so a text is recorded only when it
    // differs from the last one.
    launcher.onChange = [&] {
        if (news.empty() || news.back() != launcher.view().news)
            news.push_back(launcher.view().news);
    };
    launcher.startUp();
    launcher.startNewAcquisition();
    EXPECT_EQ(news, (std::vector<std::string>{launcher::VersionText(), "Opening Port [1]",
                                              "Opening Port [2]", "Opening Port [3]",
                                              "[ Connected OK on COM3 ]"}));
    EXPECT_EQ(launcher.view().serialText, "COM3");
    EXPECT_TRUE(launcher.view().serialVisible);
    EXPECT_TRUE(launcher.view().connectEnabled);
    EXPECT_EQ(rig.app.link.comPort, 3);

    EXPECT_TRUE(launcher.connect(launcher.view().ipText));
    EXPECT_TRUE(rig.app.link.connected);
    EXPECT_TRUE(launcher.view().timerEndEnabled);
    // The address is saved on a serial connection too, although the commands went through COM3.
    EXPECT_EQ(sim.folder().read("ipdata.dat"), "1.1.1.1\r\n");
    // The search accounts for VERSION and Connect for the light, 5.0 x 15 = 75. VERSION appears
    // once because the tries on COM1 and COM2 never reached the simulator.
    EXPECT_EQ(sim.received(), (std::vector<std::string>{"VERSION", "SET_led_brightness=75"}));
    launcher.handOver();
    EXPECT_EQ(launcher.view().menuMode, 0);
    EXPECT_FALSE(launcher.view().frameIpVisible);
    EXPECT_FALSE(launcher.view().timerEndEnabled);
    launcher.activate();
    // The hand-over reset the menu but not the link, so activate() can name COM3 again.
    EXPECT_EQ(launcher.view().news, "RUVARi8@COM3");
    EXPECT_EQ(launcher.view().option3Caption, "Shutdown RUVARi8@COM3");

    // The earlier texts are cleared so that the countdown can be compared as a complete list.
    news.clear();
    rig.view.texts.clear();
    rig.dialogs.scriptAnswer(platform::Answer::Yes);
    const long long before = rig.clock.nowMs();
    launcher.shutdown();
    std::vector<std::string> countdown{"Waiting for RasPi Shutdown...15s"};
    // These are twenty texts, from 19s down to 0s, in line with the 20000 ms of virtual time
    // checked below.
    for (int s = 19; s >= 0; --s)
        countdown.push_back("Waiting for RasPi Shutdown..." + std::to_string(s) + "s");
    countdown.push_back("RUVARi8 is now ready to be unplugged.");
    EXPECT_EQ(news, countdown);
    EXPECT_GE(rig.clock.nowMs() - before, 20000);
    EXPECT_TRUE(rig.app.link.connected); // Shutdown leaves it as it was
    EXPECT_EQ(sim.received().back(), "SHUTDOWN");
    // The simulator ends in real time, so this wait is a real one and does not use the rig's
    // clock.
    EXPECT_TRUE(sim.waitForExit(5000));
}

TEST(SerialSim, NoInstrumentOnAnyPort) {
    nd::testing::TempDir install("device");
    Rig rig(install.str(), DeviceProfile::Launcher(), 0);
    // Every COM name leads to a missing device.
    std::string map;
    for (int n = 1; n <= 16; ++n)
        map += "COM" + std::to_string(n) + "=" + (install / "none").string() + "\r\n";
    install.write("comports.dat", map);
    EXPECT_EQ(rig.device.probeSerialPorts(), -1);
    // A failed search leaves -1, which differs from the 0 the rig started with.
    EXPECT_EQ(rig.app.link.comPort, -1);
    // Fifteen texts come from the search itself and the last one is the closing message.
    EXPECT_EQ(rig.view.texts.size(), 16u);
    EXPECT_EQ(rig.view.texts.back(), "Equipment COM-PORT NOT FOUND");
}

// The search's waits let window events run: a second START press inside it is ignored.
TEST(SerialSim, SecondStartDuringTheSearchIsIgnored) {
    nd::testing::TempDir install("device");
    std::string map;
    for (int n = 1; n <= 15; ++n)
        map += "COM" + std::to_string(n) + "=" + (install / "none").string() + "\r\n";
    install.write("comports.dat", map);
    Rig rig(install.str(), DeviceProfile::Launcher(), 0);
    platform::RecordingFileBrowser browser;
    launcher::LauncherController launcher(install.str(), rig.app, rig.dialogs, browser,
                                          &rig.device);
    int pressed = 0;
    // The callback runs inside the search's own waits, so these calls re-enter the launcher while
    // startNewAcquisition() is still active. The limit of three keeps the test finite should a
    // nested START be accepted and wait in turn.
    rig.clock.onEvents = [&] {
        if (pressed++ < 3) {
            launcher.startNewAcquisition();
            // Connect is refused as well while the search is going on.
            EXPECT_FALSE(launcher.connect("1.1.1.1"));
        }
    };
    int searches = 0;
    // The text for port 1 marks the beginning of a search, so a second search would raise the
    // count to 2.
    launcher.onChange = [&] { searches += launcher.view().news == "Opening Port [1]" ? 1 : 0; };
    launcher.startNewAcquisition();
    EXPECT_EQ(searches, 1);
    // The outer search has to run to its normal end in spite of the presses made during it.
    EXPECT_EQ(launcher.view().news, "Equipment COM-PORT NOT FOUND");
    EXPECT_FALSE(launcher.view().connectEnabled);
}

TEST(SerialSim, AcquisitionScreenSetUpSendsTheLightOnly) {
    SimInstrument sim(true, false);
    ASSERT_TRUE(sim.ready()) << sim.log();
    Rig rig(sim.install(), DeviceProfile::AcquisitionScreen());
    rig.view.microbeam = true;
    EXPECT_EQ(rig.device.connectDevice(1, "1.1.1.1", 5.5), 1);
    EXPECT_EQ(rig.app.imageWidth, 1024);
    EXPECT_EQ(rig.app.imageHeight, 768);
    // Over the serial line no frame size or quality is sent, although the image size is set and
    // the resolution text is shown. The instrument gets a status query, the light (5.5 sent as 82)
    // and the request for one frame.
    EXPECT_EQ(sim.received(),
              (std::vector<std::string>{"STATUS", "SET_led_brightness=82", "PREVIEW"}));
    // No retry text appears, so the first attempt was answered.
    EXPECT_EQ(rig.view.texts,
              (std::vector<std::string>{"Connecting to COM3", "Connecting to COM3",
                                        "Setting Resolution 1024x768...", "Setting Lighting...",
                                        "Setting OK...", "Connecting"}));
    // The mode passed to connectDevice() reaches the view unchanged; the field starts at -1, so a
    // missing call would show.
    EXPECT_EQ(rig.view.connectMode, 1);
    EXPECT_EQ(rig.view.previews.size(), 1u);
}

} // namespace
} // namespace nd::device::testing
