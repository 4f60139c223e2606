// nemacli acquire end to end against ruvari8-sim in real time: the real linkport,
// chronist and image tools, short lapses, and the results checked on disk, in the
// process table and against the simulator's ground truth.
#include "tests/acquisition/acquire_fixture.h"

#include <csignal>
#include <iostream>
#include <thread>

namespace {

using namespace acquiretest;

TEST_F(AcquireE2E, SerialRunOfFourStations) {
    CheckFourStations(false);
}

TEST_F(AcquireE2E, NetworkRunOfFourStations) {
    CheckFourStations(true);
}

TEST_F(AcquireE2E, TwoCycleRunEndsWithEndOfCycles) {
    StartSim();
    auto run = Acquire({"--com", "3", "--name", "cyc", "--stations", "2", "--lapse", "0.2",
                        "--cycles", "2", "--period", "1"});
    ASSERT_EQ(run->finish(270000), 0) << run->output();
    EXPECT_NE(run->output().find("end of cycles"), std::string::npos);
    const auto folders = Acquisitions();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0].string().find("_cyc_[2]_Station2[0m]"), std::string::npos);
    EXPECT_NE(folders[1].string().find("_cyc_[2]_Station2[1m]"), std::string::npos);
    for (const auto& f : folders) {
        EXPECT_TRUE(fs::exists(f / "worm_trails.csv"));
        ExpectNothingLeft(f);
    }
}

TEST_F(AcquireE2E, MicrobeamStation) {
    StartSim({"--size", "1024x768"});
    auto run = Acquire({"--address", http, "--name", "beam", "--stations", "3", "--lapse", "0.2",
                        "--microbeam", "--report"});
    ASSERT_EQ(run->finish(200000), 0) << run->output();
    const auto folders = Acquisitions();
    ASSERT_EQ(folders.size(), 1u);
    const fs::path acq = folders[0];
    EXPECT_TRUE(fs::exists(acq / "micro" / "m1.bmp"));
    EXPECT_TRUE(fs::exists(acq / "micro" / "mosaic.sh"));
    EXPECT_TRUE(fs::exists(acq / "resmicro.txt"));
    EXPECT_TRUE(fs::exists(acq / "microact.txt"));
    // The microbeam report lies inside the acquisition folder.
    EXPECT_NE(run->output().find("report: " + (acq / "report").string()), std::string::npos);
    ExpectNothingLeft(acq);
}

TEST_F(AcquireE2E, StopInTheMiddleOfAStationKeepsEveryFrame) {
    StartSim();
    fs::path acq;
    auto run = RunUntilFramesAreIn("halt", 6, acq); // stopped once a few frames are in
    ASSERT_FALSE(acq.empty());
    run->signal(SIGINT);
    EXPECT_EQ(run->finish(60000), 1);
    ExpectNothingLeft(acq);
    // Every frame that the capture log records as received is on disk.
    auto log = nd::util::ReadLines(acq / "speed_test.csv");
    ASSERT_TRUE(log);
    int received = 0;
    for (const auto& line : *log) {
        received += line.find(":OK") != std::string::npos;
    }
    EXPECT_GE(received, 6);
    EXPECT_EQ(FramesIn(acq / "img"), received);
    EXPECT_EQ(Acquisitions().size(), 1u);
}

// nemacli acquire killed in the middle of a station (SIGKILL: nothing of it runs on). Its
// capture ends by itself instead of holding the port; the next run connects, and first
// brings the instrument to rest; nemacli recover then finishes the cut-off acquisition:
// every frame on disk detected, the report written, the folder marked ended.
TEST_F(AcquireE2E, AKilledRunIsRecoveredAndTheNextOneConnects) {
    StartSim();
    fs::path acq;
    auto run = RunUntilFramesAreIn("cut", 6, acq);
    ASSERT_FALSE(acq.empty());
    const auto frames = [&] { return FramesIn(acq / "img"); };
    const auto killed = std::chrono::steady_clock::now();
    run->signal(SIGKILL);
    run->finish(10000);
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    };
    EXPECT_EQ(nd::util::ReadLines(acq / "runstate.dat")->front(), "running");

    // The capture sees its program gone at its next frame.
    for (int i = 0; i < 200 && !ProcessesUsing(dir.str(), sim->pid()).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ProcessesUsing(dir.str(), sim->pid()), std::vector<std::string>{});
    const double captureEnded = since();
    const int recorded = frames();

    auto next =
        Acquire({"--com", "3", "--name", "next", "--stations", "3", "--lapse", "0.2"}, true);
    std::string nextStarted = next->readLine(60000); // after the warning of the cut-off one
    for (int i = 0; i < 5 && nextStarted.rfind("station ", 0) != 0; ++i) {
        nextStarted = next->readLine(60000);
    }
    const double connected = since();
    EXPECT_EQ(nextStarted.rfind("station 3 started: ", 0), 0u) << nextStarted;
    EXPECT_EQ(next->finish(120000), 0) << next->output();
    EXPECT_NE(next->output().find("nemacli acquire: warning: " + acq.string() +
                                  " was cut off (a crash, a kill or a power cut) with "),
              std::string::npos)
        << next->output();
    const std::string log = dir.read("nemadesk.log");
    EXPECT_NE(log.find("cut off before: " + acq.string() + "; lights off and carousel parked"),
              std::string::npos)
        << log;

    Child recover({(dir / "nemacli").string(), "recover", "--install", dir.str()});
    ASSERT_EQ(recover.finish(120000), 0) << recover.output();
    const std::string said = recover.output();
    EXPECT_NE(
        said.find(acq.string() + ": cut off with " + std::to_string(recorded) + " frames recorded"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("recovered: " + std::to_string(recorded) + " of " +
                        std::to_string(recorded) + " frames processed"),
              std::string::npos)
        << said;
    EXPECT_EQ(nd::util::ReadLines(acq / "runstate.dat")->front(), "ended");
    bool report = false;
    for (const auto& e : fs::directory_iterator(acq.parent_path())) {
        report |= e.path().filename().string().rfind(acq.filename().string() + "report", 0) == 0;
    }
    EXPECT_TRUE(report);
    // Once recovered, nothing is left to recover.
    Child again({(dir / "nemacli").string(), "recover", "--install", dir.str()});
    EXPECT_EQ(again.finish(60000), 0);
    EXPECT_NE(again.output().find("no acquisition was cut off"), std::string::npos)
        << again.output();
    std::cout << "cut-off run: " << recorded << " frames recorded, all of them processed by the "
              << "recovery; the capture ended " << captureEnded << " s after the kill, the next "
              << "run connected " << connected << " s after it" << std::endl;
}

} // namespace
