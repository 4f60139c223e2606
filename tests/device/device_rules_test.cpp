// The rules of the device link that need no instrument: position answers, answer file
// names, the command words, the Wi-Fi join and the port table on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "device/answers.h"
#include "device/commands.h"
#include "device/device.h"
#include "device/port_table.h"
#include "device/wifi.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

namespace nd::device {
namespace {

using nd::testing::TempDir;

// An expected 10000 stands for arrival: the position in the answer equals the station's own place.
// For the stations up to 8 used here that place fits (station - 1) * 200, so 400 is arrival at
// station 3 and 1400 at station 8. A readable position elsewhere comes back rounded, as 400 does
// for station 4.
TEST(PositionAnswers, BothFormsAndTheArrivalTest) {
    struct Case {
        const char* answer;
        PositionForm form;
        int station;
        int expected;
    };
    // The two forms part where no position can be read. "OK" gives 9999 in the serial form, which
    // can't be taken for a place, but 0 in the network form, so the same "OK" counts as arrival at
    // station 1. An empty serial answer is also read as position 0, not as 9999.
    const Case cases[] = {
        {R"({"position":"400"})", PositionForm::Serial, 3, 10000},
        {R"({"position":"400"})", PositionForm::Serial, 4, 400},
        {R"({"position":"401.5"})", PositionForm::Serial, 4, 402}, // halves to even
        {R"({"position":"400.5"})", PositionForm::Serial, 4, 400},
        {"OK", PositionForm::Serial, 3, 9999},         // no colon
        {"ERROR busy", PositionForm::Serial, 3, 9999}, // an error answer
        {R"({"position":"abc"})", PositionForm::Serial, 3, 9999},
        {R"({"position":"-"})", PositionForm::Serial, 3, 9999},
        {R"({"position":"12")", PositionForm::Serial, 3, 9999}, // no closing brace
        {"", PositionForm::Serial, 1, 10000},                   // station 1 sits at 0
        {"", PositionForm::Serial, 2, 0},
        {R"({"position":"0"})", PositionForm::Serial, 9, 10000}, // other numbers: 0
        {R"({"position":"1400"})", PositionForm::Network, 8, 10000},
        {R"({"position":"600"})", PositionForm::Network, 8, 600},
        {R"({"position":"-"})", PositionForm::Network, 3, -1},
        {"-1", PositionForm::Network, 3, -1}, // no connection
        {"OK", PositionForm::Network, 3, 0},
        {"OK", PositionForm::Network, 1, 10000},
    };
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so the message has to name the answer,
        // station and form; several rows share the same answer text.
        EXPECT_EQ(PositionResult(c.answer, c.form, c.station), c.expected)
            << c.answer << " station " << c.station
            << (c.form == PositionForm::Serial ? " serial" : " network");
    }
}

// True means the command failed. A missing file is not a failure, yet a file that exists but is
// empty is one, so the two must not be merged into a single "no text" case.
TEST(AnswerFiles, JudgedByTheirFirstLine) {
    TempDir dir("answers");
    EXPECT_FALSE(ReadCommandAnswer((dir / "missing.txt").string())); // no failure
    // Only the first line decides: ERROR on the second line is ignored, while "\nOK" fails because
    // its first line is empty.
    const std::pair<const char*, bool> cases[] = {
        {"OK", false},  {"RUVARi8 1.0\r\nERROR later", false},
        {"", true},     {"ERROR busy", true},
        {"\nOK", true}, {"error", false}, // case-sensitive
    };
    for (const auto& [content, failed] : cases) {
        dir.write("a.txt", content);
        EXPECT_EQ(ReadCommandAnswer((dir / "a.txt").string()), failed) << content;
    }
}

TEST(AnswerFiles, DeleteOrNextRule) {
    TempDir dir("answers");
    const util::LocalDateTime day{2025, 9, 23, 10, 0, 0};
    // The name is built from the date and a two-digit counter: 2025, 9, 23 and counter 0 give
    // tmp2025092300.txt. The hour plays no part, so all commands of one day compete for the same
    // names.
    const std::string first = AnswerFileName(dir.str(), day, 0);
    EXPECT_EQ(first, (dir / "tmp2025092300.txt").string());

    // An old answer is deleted and its name used again.
    dir.write("tmp2025092300.txt", "OK");
    // Choosing a name has a side effect: the old file is already gone when the call returns, so a
    // later reader can't take yesterday's or an earlier command's answer for the new one.
    EXPECT_EQ(ChooseAnswerFile(dir.str(), day), first);
    EXPECT_FALSE(dir.exists("tmp2025092300.txt"));

    // A file another program holds moves the command on to counter 01.
    dir.write("tmp2025092300.txt", "OK");
    // A flock lock belongs to the open file description, not to the process, so a lock taken here
    // also conflicts with a separate open of the file made inside this same test.
    const int held = ::open((dir / "tmp2025092300.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(ChooseAnswerFile(dir.str(), day), AnswerFileName(dir.str(), day, 1));
    EXPECT_TRUE(dir.exists("tmp2025092300.txt"));
    ::close(held);
    // Closing the only descriptor dropped the lock, so the choice falls back to counter 00 instead
    // of staying at 01.
    EXPECT_EQ(ChooseAnswerFile(dir.str(), day), first);
}

TEST(Commands, LightLevelsAndWords) {
    // The serial command carries the level times 15 as a whole number: 5 gives 75, and 5.5 gives
    // 82.5, sent as 82.
    EXPECT_EQ(BrightnessCommand(5), "SET_led_brightness=75");
    EXPECT_EQ(BrightnessCommand(5.5), "SET_led_brightness=82");
    EXPECT_EQ(BrightnessCommand(16), "SET_led_brightness=240");
    // The network setting scales the same level by 6 instead, so 5.5 gives 33.
    EXPECT_EQ(LampSetting(5), "var=lamp&val=30");
    EXPECT_EQ(LampSetting(5.5), "var=lamp&val=33");
    EXPECT_EQ(StationCommand(7), "COMMAND=P7");
    // The words the screens and the run send, each as the instrument reads it.
    const std::pair<std::string, std::string> words[] = {
        {BrightnessCommandAtRunStart(5.5), "SET_LED_BRIGHTNESS=82"},
        {BrightnessCommand(0), "SET_led_brightness=0"},
        {StationSetting(1), "var=station&val=1"},
        {StopSetting(), "var=station&val=D"},
        {OffsetCommand("42"), "COMMAND=O42"},
        {OffsetSetting("42"), "var=station&val=O42"},
        {BlueLightCommand(true), "COMMAND=B1"},
        {BlueLightCommand(false), "COMMAND=B0"},
        {BlueLightSetting(true), "var=autolamp&val=1"},
        {BlueLightSetting(false), "var=autolamp&val=0"},
        {AutoCaptureCommand(1801), "AUTO=1801"},
    };
    for (const auto& [made, expected] : words) {
        EXPECT_EQ(made, expected);
    }
    for (const char* typed : {"var=lamp&val=3", "var=station&val=O42"}) {
        EXPECT_TRUE(IsSetting(typed)) << typed;
    }
    // The refused texts lack one of the two parts or hold a space, # or slash in the value. An
    // accepted setting goes into the query of a URL, where # would start the fragment and cut the
    // value short.
    for (const char* typed : {"lamp=3", "var=lamp", "var=lamp&val=3 x", "var=a&val=1#b",
                              "var=a&val=/../x", "COMMAND=P1"}) {
        EXPECT_FALSE(IsSetting(typed)) << typed;
    }
    EXPECT_EQ(ControlUrl("127.0.0.1:8080", Setting(kVarStation, "Z")),
              "http://127.0.0.1:8080/control?var=station&val=Z");
    EXPECT_EQ(PortName(9), "COM9");
    EXPECT_EQ(PortName(12), "\\\\.\\COM12");
}

TEST(Commands, LinkportIsStartedByPathWithItsAnswerFileAsOneArgument) {
    TempDir dir("linkport line");
    platform::VirtualClock clock;
    platform::RecordingProcessStarter processes;
    platform::ScriptedDialogs dialogs;
    AppState app;
    app.link.comPort = 12;
    Device device({clock, processes, dialogs}, dir.str(), app, DeviceProfile::Launcher());
    // The recording starter notes the command line but runs nothing, so no answer file appears and
    // the call ends with -1 once its polls are used up.
    EXPECT_EQ(device.sendDeviceCommand("1.1.1.1", "STATUS"), -1); // nothing answers
    ASSERT_EQ(processes.started.size(), 1u);
    const platform::CommandLine& line = processes.started[0];
    EXPECT_EQ(line.program, (dir / "linkport").string());
    ASSERT_EQ(line.args.size(), 3u);
    // The program gets the plain port name, without the device prefix that PortName(12) adds.
    EXPECT_EQ(line.args[0], "COM12");
    EXPECT_EQ(line.args[1], "STATUS");
    // The folder was asked for with a space in its name, so -f and the path must stay one list
    // entry; joined into a line and split again, the path would break apart.
    EXPECT_EQ(line.args[2], "-f" + (dir / "tmp2025013100.txt").string());
    EXPECT_EQ(line.workingFolder, dir.str());
    EXPECT_EQ(line.style, platform::WindowStyle::Hidden);
    // 100 ms before the start, then 20 polls of 100 ms, all on the clock.
    EXPECT_EQ(clock.waits(), std::vector<int>(21, 100));
}

// The network name holds spaces, quotes and a semicolon on purpose. It has to arrive unchanged
// inside a single argument, with no shell to split or interpret it.
TEST(Wifi, JoinCommandIsAnArgumentList) {
    const platform::CommandLine line = WifiJoinCommand("Lab Net \"2\"; rm -rf ~");
#ifdef _WIN32
    EXPECT_EQ(line.program, platform::SystemProgram("netsh.exe"));
    EXPECT_EQ(line.args,
              (std::vector<std::string>{"wlan", "connect", "name=Lab Net \"2\"; rm -rf ~",
                                        "ssid=Lab Net \"2\"; rm -rf ~"}));
#else
    EXPECT_EQ(line.program, "/usr/bin/nmcli");
    EXPECT_EQ(line.args,
              (std::vector<std::string>{"connection", "up", "id", "Lab Net \"2\"; rm -rf ~"}));
#endif
    platform::RecordingProcessStarter processes;
    EXPECT_TRUE(JoinWifi(processes, "LabNet"));
    ASSERT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.started[0].args, WifiJoinCommand("LabNet").args);
}

TEST(Wifi, ToggleAutoconnect) {
    platform::ScriptedDialogs dialogs;
    AutoconnectSetting s;
    EXPECT_TRUE(s.checked());
    EXPECT_EQ(s.caption(), "Autoconnect RUVARi8");
    ToggleAutoconnect(s, dialogs); // checked: switches off without asking
    EXPECT_FALSE(s.on);
    EXPECT_EQ(s.caption(), "Autoconnect Network");
    EXPECT_TRUE(dialogs.records().empty());

    // The reply has to be queued before the toggle, because switching on asks for the network name
    // during the call.
    dialogs.scriptInput(std::string("LabNet"));
    ToggleAutoconnect(s, dialogs);
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.caption(), "Autoconnect LabNet");
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].text, "Network to connect:");
    EXPECT_EQ(dialogs.records()[0].title, "Autoconnect before cycle");

    // The switch is set directly so that the next toggle takes the asking branch again while
    // LabNet is still stored; the empty reply must not overwrite that name.
    s.on = false;
    dialogs.scriptInput(std::string());
    ToggleAutoconnect(s, dialogs); // an empty name leaves it off
    EXPECT_FALSE(s.on);
    EXPECT_EQ(s.networkName, "LabNet");
}

TEST(PortTable, OpensByTheComNameRuleAndTellsMissingFromHeld) {
    TempDir dir("ports");
    // The pseudo-terminal stands in for a serial line: the test keeps the master end and the table
    // opens the slave. O_NOCTTY keeps it from becoming the controlling terminal, and the slave
    // can't be opened before grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // Each line maps a COM name to a device path. COM2 points to a path that doesn't exist, which
    // gives the file-not-found case below.
    dir.write("comports.dat", "COM12=" + slave + "\r\nCOM2=" + (dir / "nothing").string() + "\r\n");

    PortTable table(dir.str());
    EXPECT_EQ(table.commOpen(2, PortName(2), kProbeSettings), kErrorFileNotFound);
    EXPECT_EQ(table.lastError().source, "CommOpen (CreateFile)");
    EXPECT_FALSE(table.isOpen(2));

    ASSERT_EQ(table.commOpen(12, PortName(12), kProbeSettings), 0) << table.lastError().text;
    // A second open through the same table is refused with -1 and its own text, unlike the system
    // error code that a different table gets for the same port.
    EXPECT_EQ(table.commOpen(12, PortName(12), kProbeSettings), -1);
    EXPECT_EQ(table.lastError().text, "Port in use.");

    // Another holder of the port (a running linkport locks it): access denied.
    PortTable other(dir.str());
    EXPECT_EQ(other.commOpen(12, "COM12", kProbeSettings), kErrorAccessDenied);

    // Bytes both ways through the open port.
    EXPECT_EQ(table.commWrite(12, "VERSION"), 7);
    // The buffer is zero-filled and longer than the 7 bytes read, so the text is terminated for
    // the string comparison.
    char got[16] = {};
    ASSERT_EQ(::read(master, got, 7), 7);
    EXPECT_STREQ(got, "VERSION");
    ASSERT_EQ(::write(master, "OK\n", 3), 3);
    std::string in;
    // The read returns the 3 bytes that are there rather than waiting for the 512 asked for, and
    // the line feed comes through unchanged.
    EXPECT_EQ(table.commRead(12, in, 512), 3);
    EXPECT_EQ(in, "OK\n");

    EXPECT_EQ(table.commClose(12), 0);
    EXPECT_FALSE(table.isOpen(12));
    // The open that was denied before now succeeds, which shows that closing also gives up the
    // lock on the device.
    EXPECT_EQ(other.commOpen(12, "COM12", kProbeSettings), 0);
    // Settings the line cannot take are refused, and the port is not left open.
    EXPECT_EQ(other.commClose(12), 0);
    // The port was closed just before, so this refusal comes from the settings and not from a port
    // in use; the error source names the settings step instead of CreateFile.
    EXPECT_EQ(other.commOpen(12, "COM12", "baud=1500000 parity=E data=7 stop=1"),
              kErrorInvalidParameter);
    EXPECT_EQ(other.lastError().source, "CommOpen (BuildCommDCB)");
    EXPECT_FALSE(other.isOpen(12));
    ::close(master);
}

} // namespace
} // namespace nd::device
