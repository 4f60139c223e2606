// nemacli reprocess with the frames converted and detected in process and several
// acquisitions at a time, run for real on recordings of the simulator: the in-process path
// against the workbench's batch under /bin/sh, one job against two, reports, bad
// arguments and the progress bar on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/sim_plate_training.h"

namespace nd::workbench {
namespace {

namespace fs = std::filesystem;
using nd::testing::ReadAll;
using nd::testing::RunApp;

const char* const kTraining = testing::kSimPlateTraining;

const char* const kResults[] = {"xy_worms.bin", "xy_image.bin", "worm_trails.csv"};

fs::path Frame(const fs::path& acq, int n) {
    return acq / "img" / ("c1_1_1_1f" + std::to_string(n) + ".jpg");
}

// A recording of the simulator with its training; `fault` as ruvari8-sim takes it.
void Record(const fs::path& acq, int frames, int seed, const std::string& fault = "") {
    std::vector<std::string> args{
        "record",    "--out", acq.string(), "--frames",          std::to_string(frames),
        "--station", "1",     "--seed",     std::to_string(seed)};
    if (!fault.empty())
        args.insert(args.end(), {"--fault", fault});
    const auto run = RunApp("ruvari8-sim", args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ofstream(acq / "training.dat", std::ios::binary) << kTraining;
}

// A recording with the faults a real one has: flashed frames, a frame that never reached
// the disk and one cut short while it was written.
void RecordWithFaults(const fs::path& acq) {
    Record(acq, 40, 3, "flash:25"); // frame 24 flashed
    fs::remove(Frame(acq, 9));
    const std::string whole = ReadAll(Frame(acq, 31));
    std::ofstream(Frame(acq, 31), std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.size() / 2);
}

void ExpectSameResults(const fs::path& a, const fs::path& b) {
    for (const char* name : kResults) {
        const std::string x = ReadAll(a / name), y = ReadAll(b / name);
        EXPECT_GT(x.size(), 100u) << a / name;
        EXPECT_TRUE(x == y) << name << " differs between " << a << " and " << b;
    }
}

// The frames and the result of a table row, "20 ok" (tracks and seconds vary).
std::string Row(const std::string& table, const fs::path& acq) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string folder, frames, tracks, seconds, result;
        if (words >> folder >> frames >> tracks >> seconds >> result && folder == acq.string())
            return frames + " " + result;
    }
    return "no row";
}

TEST(ReprocessJobs, InProcessFramesGiveTheBatchsFilesByteForByte) {
    nd::testing::TempDir dir("inproc");
    const fs::path batch = dir / "proj" / "batch", inProcess = dir / "proj" / "inproc";
    RecordWithFaults(batch);
    fs::copy(batch, inProcess, fs::copy_options::recursive);

    const auto viaBatch = RunApp("nemacli", {"reprocess", "--batch", batch.string()});
    ASSERT_EQ(viaBatch.status, 0) << viaBatch.err;
    const auto direct = RunApp("nemacli", {"reprocess", inProcess.string()});
    ASSERT_EQ(direct.status, 0) << direct.err;

    ExpectSameResults(batch, inProcess);
    // Both took the flashed frames out of the sequence and said so.
    EXPECT_NE(viaBatch.out.find("frames taken out 24"), std::string::npos) << viaBatch.out;
    EXPECT_NE(direct.out.find("frames taken out 24"), std::string::npos) << direct.out;
    // The damaged frame is named, and the in-process run leaves no gray copies behind.
    EXPECT_NE(direct.err.find("c1_1_1_1f31.jpg"), std::string::npos) << direct.err;
    for (const auto& entry : fs::directory_iterator(inProcess / "img"))
        EXPECT_NE(entry.path().extension(), ".pgm") << entry.path();
}

// Rounded organisms: pulsemark's code in process against pulsemark in the batch.
TEST(ReprocessJobs, InProcessRoundOrganismsGiveTheBatchsFilesByteForByte) {
    nd::testing::TempDir dir("inproc_round");
    const fs::path batch = dir / "proj" / "batch", inProcess = dir / "proj" / "inproc";
    RecordWithFaults(batch);
    fs::copy(batch, inProcess, fs::copy_options::recursive);
    const auto viaBatch = RunApp("nemacli", {"reprocess", "--round", "--batch", batch.string()});
    ASSERT_EQ(viaBatch.status, 0) << viaBatch.err;
    const auto direct = RunApp("nemacli", {"reprocess", "--round", inProcess.string()});
    ASSERT_EQ(direct.status, 0) << direct.err;
    ExpectSameResults(batch, inProcess);
}

// Three acquisitions, one without frames: with one job and with two the finished ones hold
// the same files, the table names the failure and its reason, the run exits 1.
TEST(ReprocessJobs, OneJobAndTwoJobsGiveTheSameResultsAndNameTheFailure) {
    nd::testing::TempDir dir("jobs");
    const fs::path one = dir / "one" / "proj", two = dir / "two" / "proj";
    Record(one / "a", 20, 5);
    Record(one / "b", 24, 6, "flash:10");
    fs::create_directories(one / "empty" / "img");
    std::ofstream(one / "empty" / "training.dat", std::ios::binary) << kTraining;
    fs::create_directories(two);
    fs::copy(one, two, fs::copy_options::recursive);

    std::vector<nd::testing::ProgramResult> runs;
    for (const auto& [root, jobs] : {std::pair{one, "1"}, std::pair{two, "2"}}) {
        std::vector<std::string> args{"reprocess", "--jobs", jobs};
        for (const char* name : {"a", "empty", "b"})
            args.push_back((root / name).string());
        if (root == two)
            args.insert(args.end(), {"--report", "--joint", "together"});
        runs.push_back(RunApp("nemacli", args));
        const auto& run = runs.back();
        EXPECT_EQ(run.status, 1) << "a failed acquisition makes the run fail\n" << run.err;
        const std::string table = run.out.substr(run.out.find("\nacquisition"));
        EXPECT_NE(table.find((root / "empty").string()), std::string::npos) << table;
        EXPECT_NE(table.find("failed: " + (root / "empty" / "img").string() + ": no frames"),
                  std::string::npos)
            << table;
        EXPECT_EQ(Row(table, root / "a"), "20 ok") << table;
        EXPECT_EQ(Row(table, root / "b"), "24 ok") << table;
        EXPECT_EQ(Row(table, root / "empty"), "0 failed:") << table;
        EXPECT_NE(run.out.find("[2/3] " + (root / "empty").string() + ": failed: "),
                  std::string::npos)
            << run.out;
        // The reason is also the last error line, for scripts that keep only that.
        EXPECT_NE(run.err.find("nemacli reprocess: " + (root / "empty").string() + ": " +
                               (root / "empty" / "img").string() + ": no frames\n"),
                  std::string::npos)
            << run.err;
    }
    for (const char* name : {"a", "b"})
        ExpectSameResults(one / name, two / name);
    EXPECT_FALSE(fs::exists(two / "empty" / "xy_worms.bin"));

    // --report: each finished acquisition's report, none for the failed one; --joint: the
    // rows nemacli joint writes for the same acquisitions.
    for (const char* name : {"a", "b"}) {
        const std::string line =
            "[" + std::string(name[0] == 'a' ? "1" : "3") + "/3] " + (two / name).string() + ": ";
        const size_t at = runs[1].out.find(line);
        ASSERT_NE(at, std::string::npos) << runs[1].out;
        const size_t report = runs[1].out.find(", report ", at);
        ASSERT_NE(report, std::string::npos) << runs[1].out;
        const std::string path =
            runs[1].out.substr(report + 9, runs[1].out.find('\n', report) - report - 9);
        EXPECT_EQ(path.rfind((two / name).string(), 0), 0u) << path;
        EXPECT_GT(ReadAll(path).size(), 100u) << path;
    }
    const size_t failed = runs[1].out.find("[2/3]");
    const std::string failedLine =
        runs[1].out.substr(failed, runs[1].out.find('\n', failed) - failed);
    EXPECT_EQ(failedLine.find(", report"), std::string::npos) << failedLine;
    const auto joint = RunApp("nemacli", {"joint", one.string(), "a", "b", "--name", "ref"});
    ASSERT_EQ(joint.status, 0) << joint.err;
    const std::string expected = ReadAll(dir / "one" / "ref.csv");
    const std::string written = ReadAll(dir / "two" / "together.csv");
    ASSERT_NE(written.find("\r\n\r\n"), std::string::npos) << runs[1].out << runs[1].err;
    EXPECT_EQ(written.substr(written.find("\r\n\r\n")), expected.substr(expected.find("\r\n\r\n")));
    EXPECT_NE(runs[1].out.find("joint report " + (dir / "two" / "together.csv").string()),
              std::string::npos)
        << runs[1].out;
}

TEST(ReprocessJobs, ALineThatIsNotAKeyAndANumberIsLeftOutWithAWarning) {
    // A received acquisition's training.dat reaches the batch's command lines: a line that
    // carries more than a key and a number is dropped, said on standard error, and the
    // rest of the parameter set detects as it would without it.
    nd::testing::TempDir dir("keys");
    const fs::path clean = dir / "clean", edited = dir / "edited";
    Record(clean, 12, 8);
    Record(edited, 12, 8);
    std::ofstream(edited / "training.dat", std::ios::binary | std::ios::app)
        << "ph 9\"&calc&\"\r\n";
    for (const fs::path& acq : {clean, edited}) {
        const auto run = RunApp("nemacli", {"reprocess", "--batch", acq.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string warning = "nemacli reprocess: " + acq.string() +
                                    ": warning: " + (acq / "training.dat").string() + " line 19: ";
        EXPECT_EQ(run.err.find(warning) != std::string::npos, acq == edited) << run.err;
    }
    ExpectSameResults(clean, edited);
}

TEST(ReprocessJobs, BadArgumentsAreRefusedByNameBeforeAnyWork) {
    nd::testing::TempDir dir("args");
    const fs::path acq = dir / "proj" / "a";
    fs::create_directories(acq / "img");
    std::ofstream(acq / "xy_worms.bin", std::ios::binary) << "old results";
    const std::string a = acq.string();
    const std::string other = (dir / "other" / "b").string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{a, "--jobs", "0"},
         "--jobs \"0\" is not a number of acquisitions at a time from 1 to 256"},
        {{a, "--jobs", "x"}, "--jobs \"x\" is not a number"},
        {{a, "--jobs", "-2"}, "--jobs \"-2\" is not a number"},
        {{a, "--jobs", "2.5"}, "--jobs \"2.5\" is not a number"},
        {{a, "--jobs", "257"}, "--jobs \"257\" is not a number"},
        {{a, "--jobs"}, "option --jobs needs a number"},
        {{a, "--jobs", "--report"}, "option --jobs needs a number"},
        {{a, "--joint"}, "option --joint needs a report name"},
        {{a, "--joint", "x/y"}, "--joint \"x/y\" is not a report name"},
        {{a, other, "--joint", "j"}, "--joint needs acquisitions of one project folder; " + other},
        {{a, "--job", "2"}, "unknown option --job"},
        {{a, (acq / ".." / "a").string()}, (acq / ".." / "a").string() + " is given twice"},
        {{"--jobs", "2"}, "no acquisition folder given"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"reprocess"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunApp("nemacli", args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find("nemacli reprocess: " + c.message), std::string::npos)
            << "expected: " << c.message << "\ngot: " << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(ReadAll(acq / "xy_worms.bin"), "old results") << c.message;
    }
}

#ifndef _WIN32
// On a terminal the run draws a progress bar of the frames of all acquisitions on stderr,
// redrawn in place, and clears it before the lines and the table.
TEST(ReprocessJobs, ATerminalShowsAProgressBarOfAllFrames) {
    nd::testing::TempDir dir("pty");
    Record(dir / "proj" / "a", 12, 8);
    Record(dir / "proj" / "b", 10, 9);
    const std::string program = std::string(NEMADESK_APP_DIR) + "/nemacli";
    const std::vector<std::string> args{program,
                                        "reprocess",
                                        "--jobs",
                                        "2",
                                        (dir / "proj" / "a").string(),
                                        (dir / "proj" / "b").string()};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& s : args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(n)); // ends with EIO once the child is gone
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("\r[..............................] 0/22 frames"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("ok"), std::string::npos) << shown;
    // The bar is cleared: the table's lines start at the beginning of a line.
    EXPECT_NE(shown.find("\nacquisition"), std::string::npos) << shown;
}
#endif

} // namespace
} // namespace nd::workbench
