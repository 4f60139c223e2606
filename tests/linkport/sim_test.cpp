// End to end: the linkport program against the instrument simulator on a pseudo-terminal.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nd::linkport::testing {
namespace {

// Checks only the start marker FF D8 and the end marker FF D9. The size test comes first because
// size() - 2 would wrap around on shorter data.
bool IsJpeg(const std::string& data) {
    return data.size() > 4 && data.compare(0, 2, "\xff\xd8") == 0 &&
           data.compare(data.size() - 2, 2, "\xff\xd9") == 0;
}

// Runs a copy of the program in the folder that the simulator is told to use as its install
// folder, so the port map it writes lies beside the program.
class LinkportSim : public ::testing::Test {
protected:
    void SetUp() override {
        program = install / "linkport";
        std::filesystem::copy_file(NEMADESK_APP_DIR "/linkport", program);
        const std::string sim = NEMADESK_APP_DIR "/ruvari8-sim";
        const std::string link = install / "sim-link";
        const std::string log = install / "sim.log";
        simulator = std::make_unique<ChildProcess>(
            sim,
            std::vector<std::string>{"serve", "--serial-link", link, "--com", "3", "--install",
                                     install.path().string(), "--seed", "7"},
            nd::testing::RunOptions{}, log);
        ASSERT_TRUE(simulator->started());
        // The simulator announces its port in comports.dat once it serves.
        for (int i = 0; i < 1000; ++i) {
            // ReadFile gives an empty string while the file is missing, so polling can begin at
            // once. 1000 rounds of 20 ms allow about 20 seconds before the test fails with the
            // simulator's log.
            if (ReadFile(install / "comports.dat").find("COM3=") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the simulator did not start: " << ReadFile(log);
    }
    // Lets go of the simulator while the folder with its link and log still exists.
    void TearDown() override { simulator.reset(); }
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(program, args, work.path().string());
    }

    TempDir install, work, acq;
    std::string program;
    std::unique_ptr<ChildProcess> simulator;
};

TEST_F(LinkportSim, Version) {
    const ProgramResult r = Run({"COM3", "VERSION", "-f" + (work / "tmp2025010100.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string answer = ReadFile(work / "tmp2025010100.txt");
    EXPECT_FALSE(answer.empty());
    EXPECT_EQ(answer.find("ERROR"), std::string::npos) << answer;
}

TEST_F(LinkportSim, Preview) {
    const ProgramResult r = Run({"COM3", "PREVIEW"});
    EXPECT_EQ(r.status, 0) << r.err;
    // No output file is named, so the picture is looked for in the working folder that Run sets.
    EXPECT_TRUE(IsJpeg(ReadFile(work / "preview.jpg"))) << r.out << r.err;
}

TEST_F(LinkportSim, SeriesOfFive) {
    // The frames are expected in `img`, which is created before the run.
    std::filesystem::create_directory(acq.path() / "img");
    const ProgramResult r = Run({"COM3", "AUTO=5", "-d" + acq.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 5; ++i) {
        const std::string frame = acq / ("img/c1_1_1_1f" + std::to_string(i) + ".jpg");
        EXPECT_TRUE(IsJpeg(ReadFile(frame))) << frame;
    }
    // The exact count catches files beyond the five checked above.
    EXPECT_EQ(FilesIn(acq.path() / "img").size(), 5u);
    const std::string log = ReadFile(acq / "speed_test.csv");
    // The whole log must match: five lines such as "0:OK,12ms", so a missing, extra or failed
    // entry breaks it.
    EXPECT_TRUE(std::regex_match(log, std::regex("(([0-4]):OK,[0-9]+ms\n){5}"))) << log;
}

} // namespace
} // namespace nd::linkport::testing
