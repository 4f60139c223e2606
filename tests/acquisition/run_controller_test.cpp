// The run controller on virtual time, with a recorded device and recorded process starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "acquisition/run/run_controller.h"
#include "acquisition/run/run_fields.h"
#include "store/acquisition_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"
#include "tests/tracking/detection_fixtures.h"
#include "training/detection_params.h"
#include "util/text_file.h"

namespace nd::acquisition {
namespace {

namespace fs = std::filesystem;

// Every call goes into one log as "kind:argument", so a test can compare the order of moves,
// commands and network joins across kinds. The link type is read from the run's AppState at each
// call, so app must be set before the controller asks. Reset replaces the whole object, which
// clears the pointer, and then sets it again.
struct FakeDevice : RunDevice {
    std::vector<std::string> log;
    // Handed back by the status check alone; the other recorded calls that return a value give 1
    // through note(). The test of the unreachable device sets it to -1.
    int statusResult = 1;
    const device::AppState* app = nullptr; // the run's link
    bool serialLink() const override { return app->link.comPort != 0; }
    int sendDeviceCommand(const std::string& c) override { return note("send:" + c); }
    int setCameraControl(const std::string& c) override { return note("ctl:" + c); }
    int checkDeviceStatus() override {
        log.push_back("status");
        return statusResult;
    }
    int connectDevice(int mode) override { return note("connect:" + std::to_string(mode)); }
    void moveToStation(int index) override { note("move:" + std::to_string(index)); }
    void joinWifi(const std::string& n) override { note("wifi:" + n); }
    int note(const std::string& s) {
        log.push_back(s);
        return 1;
    }
};

// The time is the virtual clock's at the moment the view is told, so subtracting the cycle's
// reference time gives how long the first station took.
struct Finished {
    int station;
    std::string folder;
    long long atMs;
};

// Keeps what the run tells its user, in order, so tests can look at the first caption, the last
// one or the count. The clock pointer is needed as soon as a station finishes, and Reset has to
// set it again after assigning a fresh view.
struct RecordingView : RunView {
    platform::Clock* clock = nullptr;
    std::vector<std::string> captions, estimates, times, particles;
    std::vector<Finished> finished;
    int ended = 0;
    int liveUpdates = 0;
    std::vector<std::string> blockPictures;
    void buttonCaption(const std::string& c) override { captions.push_back(c); }
    void estimateLabel(const std::string& t) override { estimates.push_back(t); }
    void timeLabel(const std::string& t) override { times.push_back(t); }
    void particleLabel(const std::string& t) override { particles.push_back(t); }
    void stationFinished(int s, const std::string& f) override {
        finished.push_back({s, f, clock->nowMs()});
    }
    void runEnded() override { ++ended; }
    void liveUpdated(const tracking::LiveRecording&) override { ++liveUpdates; }
    void blockPicture(const std::string& p) override { blockPictures.push_back(p); }
};

class RunControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    // A fresh controller and fresh recorders (the virtual time goes on).
    void Reset() {
        // The recorders are assigned in place and not recreated, because the controller works on
        // these same objects. A fresh starter also drops the previous onStart handler, which in a
        // looping test may refer to locals of the pass before.
        procs = platform::RecordingProcessStarter{};
        device = FakeDevice{};
        device.app = &app;
        view = RecordingView{};
        dialogs = platform::ScriptedDialogs{};
        // Field by field: assigning a whole fresh AppState trips GCC 12's false
        // "may be used uninitialized" inside std::string at -O3.
        app.link.comPort = 3;
        app.link.connected = false;
        app.link.deviceAddress = "1.1.1.1";
        app.firstConnectDone = false;
        app.lightLevel = 5;
        app.fieldSeparator = ";";
        app.imageWidth = 1600;
        app.imageHeight = 1200;
        ASSERT_TRUE(training::SaveDetectionParams(install(), training::DefaultDetectionParams()));
        view.clock = &clock;
        // Built after the link, the parameters and the view's clock are in place. The previous
        // controller is destroyed only once the new one exists.
        run = std::make_unique<RunController>(
            RunServices{clock, dialogs, procs, device, view, app, install()});
        run->page().projectText = "exp";
        // One answer is queued, for the acquisition name asked at Start. It ends up in the folder
        // names as "_plate_". A test that needs a cancelled question has to replace the dialogs.
        dialogs.scriptInput("plate");
    }

    std::string install() const { return dir.str(); }

    // Rewrites all eight entries, so earlier choices do not add up. Stations are numbered from 1
    // and stored from 0: Enable({1, 4, 7}) fills entries 0, 3 and 6, and an empty list disables
    // every station.
    void Enable(std::initializer_list<int> stations) {
        for (int i = 0; i < 8; ++i) {
            run->page().stations[static_cast<size_t>(i)] =
                "[" + std::to_string(i + 1) + "] <disabled>";
        }
        for (int n : stations) {
            run->page().stations[static_cast<size_t>(n - 1)] = store::DefaultStationEntry(n);
        }
    }

    // Drives the timers on virtual time until the run has nothing left to do.
    void RunUntilIdle(long long limitMs = 24LL * 3600 * 1000) {
        // fireDueTimers gives the virtual time of the next tick, or a negative value when no timer
        // runs. A time already reached causes no advance, only another round of firing. The limit
        // is compared with the clock itself and not with the time since the call, so time used
        // before a Reset counts towards it.
        for (;;) {
            const long long next = run->fireDueTimers();
            if (next < 0 || clock.nowMs() > limitMs) {
                return;
            }
            if (next > clock.nowMs()) {
                clock.advance(static_cast<int>(next - clock.nowMs()));
            }
        }
    }
    // Unlike RunUntilIdle, this leaves the run in mid-course. A timer due exactly at the end is
    // not fired here but by the next call, because the loop stops once the clock reaches that
    // time.
    void RunFor(long long ms) {
        const long long end = clock.nowMs() + ms;
        while (clock.nowMs() < end) {
            const long long next = run->fireDueTimers();
            if (next < 0) {
                clock.advance(static_cast<int>(end - clock.nowMs()));
                return;
            }
            // Goes to the next tick, but by at least 1 ms so that an overdue timer cannot hold the
            // clock still, and not past the end. With the clock at 1000 and the end at 6000, a
            // tick due at 8000 advances 5000 ms and one due at 900 advances 1 ms.
            clock.advance(
                static_cast<int>(std::clamp(next, clock.nowMs() + 1, end) - clock.nowMs()));
        }
    }

    // Compares the program's stem, so the folder and a ".exe" suffix make no difference. The order
    // of the starts is kept, which lets tests index the result by station.
    std::vector<platform::CommandLine> Started(const std::string& tool) const {
        std::vector<platform::CommandLine> out;
        for (const auto& c : procs.started) {
            if (fs::path(c.program).stem() == tool) {
                out.push_back(c);
            }
        }
        return out;
    }

    nd::testing::TempDir dir{"run"};
    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    platform::RecordingProcessStarter procs;
    FakeDevice device;
    RecordingView view;
    device::AppState app;
    // Declared last so that it is destroyed first, while the clock, the recorders and the folder
    // it works with still exist.
    std::unique_ptr<RunController> run;
};

TEST_F(RunControllerTest, SingleRunRecordsEachEnabledStationAndEnds) {
    // Port 0 stands for the network link, as FakeDevice::serialLink reads it. The link decides
    // both the capture program and the form of the device commands, so the same run is checked
    // over each.
    const struct {
        int comPort;
        std::string address;
        std::string capture;
    } links[] = {{3, "1.1.1.1", "linkport"}, {0, "127.0.0.1:8080", "chronist"}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.capture);
        Reset();
        app.link.comPort = static_cast<std::int16_t>(link.comPort);
        app.link.deviceAddress = link.address;
        Enable({1, 4, 7});
        run->page().lapseText = "2.5";
        run->page().rtOff = true; // frames only: the station ends at 1.1 x the lapse
        run->pressPlay();
        EXPECT_EQ(run->phase(), RunPhase::Recording);
        RunUntilIdle();

        EXPECT_EQ(run->phase(), RunPhase::Idle);
        ASSERT_EQ(view.finished.size(), 3u);
        const auto captures = Started(link.capture);
        ASSERT_EQ(captures.size(), 3u);
        const char* labels[] = {"[1]_Station1", "[4]_Station4", "[7]_Station7"};
        for (size_t k = 0; k < 3; ++k) {
            const std::string folder = view.finished[k].folder;
            EXPECT_NE(folder.find("_plate_" + std::string(labels[k])), std::string::npos);
            EXPECT_EQ(fs::path(folder).parent_path(), fs::path(install()) / "exp");
            if (link.comPort) {
                // AUTO is the lapse in seconds plus one: 2.5 minutes are 150 seconds, giving 151.
                // The pipeline test's 0.05 minutes are 3 seconds, giving 4.
                EXPECT_EQ(captures[k].args,
                          (std::vector<std::string>{"COM3", "AUTO=151", "-d" + folder}));
            } else {
                EXPECT_EQ(captures[k].args, std::vector<std::string>{folder});
            }
            EXPECT_EQ(captures[k].style, platform::WindowStyle::Minimized);
            for (const char* f : {"stations.dat", "setup.dat", "rundata.dat", "training.dat"}) {
                EXPECT_TRUE(fs::exists(fs::path(folder) / f)) << f;
            }
        }
        // "RToff": each station records for 1.1 x 150 s before the carousel moves on.
        const long long firstStart = run->state().cycleReferenceMs;
        EXPECT_NEAR(view.finished[0].atMs - firstStart, 165000, 1000);

        const auto& log = device.log;
        const auto at = [&](const std::string& s) {
            return std::find(log.begin(), log.end(), s) - log.begin();
        };
        // Moves take an index from zero, so stations 1, 4 and 7 appear as 0, 3 and 6, and station
        // 5 as 4.
        EXPECT_LT(at("move:0"), at("move:3"));
        EXPECT_LT(at("move:3"), at("move:6"));
        EXPECT_LT(at("move:6"), at("move:4")); // the carousel parks at station 5
        // The same stop in the wording of each link. It has to be the very next entry after the
        // parking move, with nothing sent in between.
        const std::string stop = link.comPort ? "send:COMMAND=D" : "ctl:var=station&val=D";
        EXPECT_EQ(log[static_cast<size_t>(at("move:4")) + 1], stop);
        EXPECT_EQ(log.back(), link.comPort ? "send:SET_led_brightness=0" : "ctl:var=lamp&val=0");
        EXPECT_EQ(view.times.back(), "Ended");
        EXPECT_EQ(view.captions.back(), "Start");
        EXPECT_TRUE(run->controls().stationButtons);
        if (!link.comPort) {
            // Auto-connect re-joins the network before the run.
            EXPECT_EQ(log.front(), "wifi:RUVARi8");
            EXPECT_EQ(view.captions.front(), "Setting RUVARi8");
        } else {
            EXPECT_EQ(std::count(log.begin(), log.end(), "wifi:RUVARi8"), 0);
        }
        // The capture of every station was ended before the carousel moved on, and the
        // stop ended it again (nothing of this run left running).
        EXPECT_GE(std::count(procs.ended.begin(), procs.ended.end(), link.capture), 4);
    }
}

TEST_F(RunControllerTest, PipelineConvertsDetectsAndTracksEveryFrameButTheFirst) {
    for (const bool round : {false, true}) {
        SCOPED_TRACE(round ? "round organisms" : "worms");
        Reset();
        Enable({2});
        run->page().lapseText = "0.05"; // 3 seconds: frames 0..3
        run->page().roundShape = round;
        std::string folder;
        procs.onStart = [&](const platform::CommandLine& c) {
            const std::string tool = fs::path(c.program).stem().string();
            if (tool == "linkport") {
                folder = c.args[2].substr(2);
                for (int n = 0; n <= 3; ++n) {
                    dir.write(fs::relative(folder, install()).string() + "/img/c1_1_1_1f" +
                                  std::to_string(n) + ".jpg",
                              "jpeg");
                }
            } else if (tool == "picdec") {
                std::ofstream(c.args[2]) << "P5\n1 1\n255\nx";
            } else if (tool == "blobscan") {
                // The last argument carries the frame number: "-ti2" without its first three
                // characters is 2. That frame gets detections at (102, 200) and (400, 304), so
                // both objects move only slightly from frame to frame and can be followed as two
                // tracks.
                const int m = std::stoi(c.args.back().substr(3));
                nd::testing::Frame f{m, {{100 + m, 200}, {400, 300 + 2 * m}}};
                const auto worms = fs::path(folder) / "xy_worms.bin";
                // Has to be asked before the stream below opens the file, since opening creates it
                // and the first block would no longer be seen as the first.
                const bool first = !fs::exists(worms);
                std::ofstream(worms, std::ios::app | std::ios::binary)
                    << nd::testing::WormsBlock(2, f, first);
            }
        };
        run->pressPlay();
        RunUntilIdle();

        std::vector<std::string> lines;
        for (const auto& c : procs.started) {
            std::string line = fs::path(c.program).stem().string();
            for (const auto& a : c.args) {
                std::string arg = a;
                // The folder's name is made during the run, so it is replaced before comparing. It
                // is searched for inside the argument because the capture has it behind "-d".
                if (const auto at = arg.find(folder); at != std::string::npos) {
                    arg.replace(at, folder.size(), "ACQ");
                    std::replace(arg.begin(), arg.end(), '\\', '/'); // Windows paths
                }
                line += " " + arg;
            }
            lines.push_back(line);
        }
        const std::string cp = round ? " -cp28662" : "";
        const std::string opts = " -xs335 -xe1170 -ys215 -ye1035 -bs35 -pl26 -ph76 -pt20 -tl6.8 "
                                 "-th9.5 -tt20 -ll16 -lh25 -lt20 -al10 -at50 -mt31.25 -mm35";
        // The order matters as much as the arguments: each frame is converted and detected before
        // the next is converted. Frame 0 appears in neither step, and round organisms add one
        // option ahead of the frame number.
        const std::vector<std::string> expected{
            "linkport COM3 AUTO=4 -dACQ",
            "picdec -grayscale -outfile ACQ/img/c1_1_1_1f1.pgm ACQ/img/c1_1_1_1f1.jpg",
            "blobscan ACQ/img/c1_1_1_1f1.pgm" + opts + cp + " -ti1",
            "picdec -grayscale -outfile ACQ/img/c1_1_1_1f2.pgm ACQ/img/c1_1_1_1f2.jpg",
            "blobscan ACQ/img/c1_1_1_1f2.pgm" + opts + cp + " -ti2",
            "picdec -grayscale -outfile ACQ/img/c1_1_1_1f3.pgm ACQ/img/c1_1_1_1f3.jpg",
            "blobscan ACQ/img/c1_1_1_1f3.pgm" + opts + cp + " -ti3",
        };
        EXPECT_EQ(lines, expected);
        // Frames 1..3 were tracked; no grayscale copy is left.
        auto trails = util::ReadLines(fs::path(folder) / "worm_trails.csv");
        ASSERT_TRUE(trails);
        // One heading line, then a line for each of the two detections in frames 1, 2 and 3: seven
        // in all.
        EXPECT_EQ(trails->size(), 1u + 3 * 2);
        EXPECT_EQ(trails->at(1).substr(0, 2), "1;");
        EXPECT_EQ(view.liveUpdates, 3);
        for (int n = 0; n <= 3; ++n) {
            EXPECT_FALSE(fs::exists(folder + "/img/c1_1_1_1f" + std::to_string(n) + ".pgm"));
        }
        EXPECT_EQ(view.times.back(), "Ended");
    }
}

TEST_F(RunControllerTest, TwoCycleRunWaitsForThePeriodAndEndsIdleWithTheLightOff) {
    Enable({1, 2, 3});
    // Five minutes at 1.1 times the lapse make 330 seconds a station, so three stations record for
    // 990 seconds. The 20 seconds added when running the first cycle leave room for the steps
    // between stations and still end well inside the 30-minute period.
    run->page().lapseText = "5";
    run->page().rtOff = true;
    run->cycleChecked(true);
    run->page().periodText = "10";
    run->periodLostFocus();
    // Three stations of 5 minutes make R 15, so the 10 typed is raised to 16 when the field loses
    // focus.
    EXPECT_EQ(run->page().periodText, "16"); // at least R + 1
    run->page().periodText = "30";
    // One period of 30 minutes up to the second cycle, plus that cycle's 15 minutes of recording.
    EXPECT_EQ(run->estimate(), "Duration = 45 m");
    run->pressPlay();

    // The first cycle: three stations, then the wait.
    RunFor(3 * 330000 + 20000);
    EXPECT_EQ(run->phase(), RunPhase::Waiting);
    EXPECT_EQ(view.captions.back(), "Stop Cycles");
    EXPECT_EQ(view.times.back(), "End Cycle#1");
    RunFor(10000);
    EXPECT_EQ(view.estimates.back().rfind("Next Cycle in ", 0), 0u);

    RunUntilIdle();
    const auto captures = Started("linkport");
    ASSERT_EQ(captures.size(), 6u);
    // In a cycled run the folder name also carries the cycle's offset in minutes, here 0 and then
    // 30. Capture 3 is the first of the second cycle, as each cycle has three stations.
    EXPECT_NE(captures[0].args[2].find("_plate_[1]_Station1[0m]"), std::string::npos);
    EXPECT_NE(captures[3].args[2].find("_plate_[1]_Station1[30m]"), std::string::npos);
    // Cycle 2 starts 30 minutes after the start of the first station of cycle 1.
    const long long secondStart = view.finished[3].atMs - 330000;
    EXPECT_NEAR(secondStart - run->state().cycleReferenceMs, 30 * 60000, 10000);
    EXPECT_EQ(view.estimates.back(), "end of cycles");
    EXPECT_EQ(run->phase(), RunPhase::Idle);
    EXPECT_EQ(view.captions.back(), "Start");
    EXPECT_TRUE(run->controls().stationButtons);
    EXPECT_TRUE(run->controls().stationList);
    EXPECT_EQ(device.log.back(), "send:SET_led_brightness=0");
}

TEST_F(RunControllerTest, StartDuringTheWaitStopsTheCycles) {
    Enable({1});
    run->page().lapseText = "1";
    run->page().rtOff = true;
    run->cycleChecked(true);
    run->page().periodText = "20";
    run->pressPlay();
    // The station takes 1.1 times 60 seconds, 66 in all, so after 80 seconds the run is waiting
    // for the second cycle.
    RunFor(80000);
    ASSERT_EQ(run->phase(), RunPhase::Waiting);
    run->pressPlay();                            // "Stop Cycles": no question
    EXPECT_TRUE(dialogs.records().size() == 1u); // only the name was asked
    EXPECT_EQ(run->phase(), RunPhase::Idle);
    EXPECT_FALSE(run->cycleTimer().enabled);
    // Longer than the 20-minute period: a cycle timer still running would have started a second
    // capture by now.
    RunFor(30 * 60000);
    EXPECT_EQ(Started("linkport").size(), 1u);
}

TEST_F(RunControllerTest, StopMidStationEndsItsProcessesAndKeepsTheFrames) {
    Enable({1, 2});
    run->page().lapseText = "1";
    std::string folder;
    procs.onStart = [&](const platform::CommandLine& c) {
        if (fs::path(c.program).stem() == "linkport") {
            folder = c.args[2].substr(2);
        }
    };
    run->pressPlay();
    RunFor(5000);
    ASSERT_FALSE(folder.empty());
    // Written by the test, as the recorded capture produces nothing. The jpg is a recorded frame
    // and has to survive the stop; the pgm is a working copy and has to go.
    std::ofstream(folder + "/img/c1_1_1_1f0.jpg") << "jpeg";
    std::ofstream(folder + "/img/c1_1_1_1f1.pgm") << "gray";
    run->pressPlay();
    EXPECT_EQ(run->phase(), RunPhase::Idle);
    for (const char* tool : {"linkport", "picdec", "blobscan"}) {
        // Ending goes by tool name and does not depend on a start: no frame was there for picdec
        // or blobscan to work on, yet both are ended as often as the capture.
        EXPECT_EQ(std::count(procs.ended.begin(), procs.ended.end(), tool), 2) << tool;
    }
    EXPECT_TRUE(fs::exists(folder + "/img/c1_1_1_1f0.jpg"));
    EXPECT_FALSE(fs::exists(folder + "/img/c1_1_1_1f1.pgm"));
    EXPECT_EQ(device.log.back(), "send:SET_led_brightness=0");
    // A station that is stopped is not reported as finished.
    EXPECT_TRUE(view.finished.empty());
}

TEST_F(RunControllerTest, StalledProcessingEndsAMinuteAfterTheLastWork) {
    // A six-minute lapse whose frames stop after frame 2: processing never reaches the
    // lapse, so the station ends on its own once the lapse is over.
    Enable({1});
    run->page().lapseText = "6";
    std::string folder;
    procs.onStart = [&](const platform::CommandLine& c) {
        if (fs::path(c.program).stem() == "linkport") {
            folder = c.args[2].substr(2);
            for (int n = 0; n <= 2; ++n) {
                std::ofstream(folder + "/img/c1_1_1_1f" + std::to_string(n) + ".jpg") << "j";
            }
        }
    };
    run->pressPlay();
    RunUntilIdle(2 * 3600 * 1000);
    ASSERT_EQ(view.finished.size(), 1u);
    // With RToff not set the station ends with the lapse itself, 360 seconds, and not at 1.1 times
    // it, which would be 396.
    EXPECT_NEAR(view.finished[0].atMs - run->state().cycleReferenceMs, 360000, 1500);
    EXPECT_EQ(view.times.back(), "Ended");
}

TEST_F(RunControllerTest, MicrobeamBlocksRunAsOneScriptAndShowTheActivity) {
    Enable({1});
    run->page().lapseText = "1";
    run->page().microbeam = true;
    std::string folder;
    procs.onStart = [&](const platform::CommandLine& c) {
        if (fs::path(c.program).stem() == "linkport") {
            folder = c.args[2].substr(2);
            // Block 1 covers frames 0 to 9, so it is complete, while frames 10 and 11 only begin
            // block 2.
            for (int n = 0; n <= 11; ++n) {
                std::ofstream(folder + "/img/c1_1_1_1f" + std::to_string(n) + ".jpg") << "j";
            }
        }
    };
    run->pressPlay();
    RunFor(3000);
    // The capture and one script: in this mode the conversions are steps of the script and not
    // starts of their own.
    ASSERT_EQ(procs.started.size(), 2u);
    const auto& batch = procs.started[1];
#ifdef _WIN32
    const std::string scriptPath = folder + "\\micro\\mosaic.bat";
    EXPECT_EQ(batch.program, platform::SystemProgram("cmd.exe"));
    // With /s, cmd removes only the outermost pair of quotes, so the script's path keeps its own
    // pair and may hold blanks. /v:off keeps an exclamation mark in the path from being expanded.
    EXPECT_EQ(batch.args,
              (std::vector<std::string>{"/v:off", "/s", "/c", "\"\"" + scriptPath + "\"\""}));
    // The arena's bounds divided by the reduction of 8, fractions dropped: 335 gives 41, 1170
    // gives 146, 215 gives 26 and 1035 gives 129. Block 1 has no block before it, so its frame
    // list starts with its own frame 0.
    const std::string grid = "-xs41 -xe146 -ys26 -ye129 -f0";
#else
    const std::string scriptPath = folder + "/micro/mosaic.sh";
    EXPECT_EQ(batch.program, "/bin/sh");
    EXPECT_EQ(batch.args, std::vector<std::string>{scriptPath});
    const std::string grid = "'-xs41' '-xe146' '-ys26' '-ye129' '-f0'";
#endif
    auto script = util::ReadLines(scriptPath);
    ASSERT_TRUE(script);
    // The shell form starts with "#!/bin/sh", then the 21 steps.
    const std::size_t header = scriptPath.ends_with(".sh") ? 1 : 0;
    // Ten conversions, one beamgrid call and ten deletions. The beamgrid line is therefore at
    // index 10, moved on by one where the script has a heading line.
    EXPECT_EQ(script->size(), 21u + header);
    EXPECT_NE(script->at(10 + header).find(grid), std::string::npos);

    // Nothing runs the recorded script, so the test writes its results: the block's picture and
    // the line with its activity. The line has a backslash on every platform, and the view must
    // still be given the path inside the folder.
    std::ofstream(folder + "/micro/m1.bmp") << "BM";
    std::ofstream(folder + "/resmicro.txt") << "micro\\m1.bmp 7.5\r\n";
    RunFor(2000);
    ASSERT_EQ(view.blockPictures.size(), 1u);
    EXPECT_EQ(fs::path(view.blockPictures[0]), fs::path(folder + "/micro/m1.bmp"));
    // The activity of 7.5 is shown as a whole number.
    EXPECT_EQ(view.particles.back(), "8");

    // A frame size without a reduction halts the run with the processing error, which
    // names its cause.
    app.imageWidth = 800;
    RunFor(2000);
    EXPECT_EQ(run->phase(), RunPhase::Halted);
    EXPECT_EQ(dialogs.texts().back(),
              std::string(kProcessingError) + ": frame width 800 has no reduction");
    EXPECT_EQ(run->failure(), dialogs.texts().back());
    // A halted run has no acquisition tick left, so only the press that follows brings it back to
    // Idle.
    EXPECT_FALSE(run->acqTimer().enabled);
    run->pressPlay();
    EXPECT_EQ(run->phase(), RunPhase::Idle);
}

TEST_F(RunControllerTest, UnreachableDeviceLeavesAStoppableRunWithoutCapture) {
    Enable({1});
    device.statusResult = -1;
    run->pressPlay();
    EXPECT_EQ(dialogs.texts().back(), kConnectionError);
    EXPECT_EQ(view.captions.back(), "Stop");
    EXPECT_TRUE(procs.started.empty());
    // A negative time means that no timer is left to end this run; it stays until Stop is pressed,
    // which is why the caption has to offer it.
    EXPECT_LT(run->fireDueTimers(), 0); // no timer runs
    run->pressPlay();
    EXPECT_EQ(run->phase(), RunPhase::Idle);
}

TEST_F(RunControllerTest, AFailedSaveOfARunFileIsToldAndStartsNoCapture) {
    // A folder in place of the file makes its save fail. The run file in the installation
    // folder is written before the capture starts: no capture. The project's defaults are
    // written after the first station started: told, and the run waits for Stop.
    const struct {
        std::string blocked;
        bool captureStarted;
    } cases[] = {{"rundata.dat", false}, {"exp/stations.dat", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        Reset();
        // Creates the parents too, so the project folder "exp" exists here before the run makes
        // use of it.
        fs::create_directories(fs::path(install()) / c.blocked);
        Enable({1});
        run->pressPlay();
        ASSERT_FALSE(dialogs.texts().empty());
        // Only the file's own name has to be in the message. For "exp/stations.dat" the text after
        // the slash is taken; "rundata.dat" has no slash, and npos + 1 wraps to 0, which keeps the
        // whole name.
        EXPECT_NE(dialogs.texts().back().find(c.blocked.substr(c.blocked.find('/') + 1)),
                  std::string::npos)
            << dialogs.texts().back();
        EXPECT_EQ(run->failure(), dialogs.texts().back());
        EXPECT_EQ(view.captions.back(), "Stop");
        EXPECT_EQ(Started("linkport").empty() && Started("chronist").empty(), !c.captureStarted);
        run->pressPlay();
        RunUntilIdle();
        EXPECT_EQ(run->phase(), RunPhase::Idle);
        // Both passes share one installation folder, so a block left in place would make the next
        // pass fail at the wrong file.
        fs::remove_all(fs::path(install()) / c.blocked);
    }
}

TEST_F(RunControllerTest, LapseAboveADayAndACancelledNameStartNothing) {
    // A day has 1440 minutes, so this is the first whole minute above the limit.
    run->page().lapseText = "1441";
    run->pressPlay();
    EXPECT_EQ(dialogs.texts().back(), kLapseTooLong);
    run->page().lapseText = "1";
    // Replacing the dialogs also discards the "plate" answer that Reset queued.
    dialogs = platform::ScriptedDialogs{}; // no answer: cancelled
    run->pressPlay();
    EXPECT_EQ(run->phase(), RunPhase::Idle);
    EXPECT_FALSE(run->controls().lapseLocked);
    EXPECT_TRUE(device.log.empty());

    // A hand-edited stations.dat can disable every station, which the list never allows:
    // Start says so, as the list does, and records nothing.
    Enable({});
    // Starts with empty records again, so the comparison below proves that this message was the
    // only one shown.
    dialogs = platform::ScriptedDialogs{};
    dialogs.scriptInput("plate");
    run->pressPlay();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{kCannotDisableAll});
    EXPECT_EQ(run->phase(), RunPhase::Idle);
    EXPECT_FALSE(run->controls().lapseLocked);
    EXPECT_TRUE(device.log.empty());
    EXPECT_TRUE(procs.started.empty());
}

} // namespace
} // namespace nd::acquisition
