// nemacli acquire end to end against ruvari8-sim in real time: the real linkport,
// chronist and image tools, short lapses, and the results checked on disk, in the
// process table and against the simulator's ground truth.
#include "tests/acquisition/acquire_fixture.h"

#include <csignal>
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
    auto run = Acquire({"--com", "3", "--name", "halt", "--stations", "1,2", "--lapse", "1"});
    const std::string started = run->readLine(60000);
    ASSERT_EQ(started.rfind("station 1 started: ", 0), 0u) << started;
    const fs::path acq = started.substr(std::string("station 1 started: ").size());
    // Stop once a few frames are in.
    for (int i = 0; i < 300; ++i) {
        int frames = 0;
        for (const auto& e : fs::directory_iterator(acq / "img")) {
            frames += e.path().extension() == ".jpg";
        }
        if (frames >= 6) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
    int frames = 0;
    for (const auto& e : fs::directory_iterator(acq / "img")) {
        frames += e.path().extension() == ".jpg";
    }
    EXPECT_GE(received, 6);
    EXPECT_EQ(frames, received);
    EXPECT_EQ(Acquisitions().size(), 1u);
}

} // namespace
