// nemacli cluster from outside: refused options and a missing or refusing sbatch end in one
// clear line, exit status 1, and no submission folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nd::testing::RunApp;
using nd::testing::RunOptions;
using nd::testing::TempDir;

#ifndef _WIN32
// The stream is a temporary, so the file is flushed and closed at the end of that statement. Only
// then are the permissions set, with the execute bit that starting the script needs. A script
// still open for writing could fail to start as a busy text file.
void WriteProgram(const fs::path& path, const std::string& text) {
    std::ofstream(path) << "#!/bin/sh\n" << text;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(ClusterCommand, RefusalsNameTheValueAndLeaveNoSubmission) {
    TempDir dir("clustercmd");
    // The blank in the name makes the submit cases also show that a path with a blank arrives as
    // one argument and is repeated whole in the messages.
    const std::string acq = (dir / "acq one").string();
    fs::create_directories(acq);
    fs::create_directories(dir / "into");
    fs::create_directories(dir / "bin");
    // An sbatch on PATH that leaves a mark when called, and one that refuses every array.
    WriteProgram(dir / "bin" / "sbatch", "touch \"$0.called\"; echo 1\n");
    WriteProgram(dir / "refusing",
                 "echo 'sbatch: error: Batch job submission failed: Invalid partition name "
                 "specified' >&2; exit 1\n");
    const std::string binPath = (dir / "bin").string() + ":/usr/bin:/bin";
    const std::string into = (dir / "into").string();

    const struct {
        std::vector<std::string> args;
        std::string path;
        std::string message;
    } cases[] = {
        {{"submit", acq, "--partition", "a b"}, binPath, "--partition \"a b\": a partition name"},
        {{"submit", acq, "--time", "25"},
         binPath,
         "--time \"25\": give the time limit as HH:MM:SS"},
        {{"submit", acq, "--cpus", "0"}, binPath, "--cpus \"0\": give a whole number"},
        {{"submit", acq, "--partition"}, binPath, "option --partition needs a value"},
        {{"submit", acq, "--partition", "--wait"}, binPath, "option --partition needs a value"},
        {{"submit", acq, "--bogus"}, binPath, "unknown option --bogus"},
        {{"submit", "/no/such acq"}, binPath, "/no/such acq: no such acquisition folder"},
        {{"submit", acq, "--training", "/no/train"},
         binPath,
         "--training /no/train: no such folder"},
        {{"status", acq}, binPath, acq + ": no submission folder"},
        {{"collect", acq, "--report"}, binPath, "option --report belongs to a new submission"},
        {{"frobnicate"}, binPath, "unknown action \"frobnicate\""},
        {{"submit", acq, "--joint", "all"}, binPath, "option --joint on submit needs --wait"},
        {{"submit", acq, (dir / "acq one" / "..").string() + "/acq one"},
         binPath,
         (dir / "acq one" / "..").string() + "/acq one: given twice"},
        {{"submit", acq},
         "/nonexistent",
         "no Slurm here (sbatch is not on PATH); on one machine use nemacli reprocess --jobs N"},
        {{"submit", acq, "--sbatch", (dir / "refusing").string()},
         binPath,
         "sbatch refused the array: sbatch: error: Batch job submission failed: Invalid "
         "partition name specified"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"cluster", c.args[0]};
        // --into goes ahead of the case's own words, so a case that ends in a bare option still
        // ends the command line: cluster submit --into <into> <acq> --partition.
        if (c.args[0] == "submit") {
            args.insert(args.end(), {"--into", into});
        }
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        RunOptions options;
        options.env = {{"PATH", c.path}};
        options.cwd = dir.path();
        const auto run = RunApp("nemacli", args, options);
        EXPECT_EQ(run.status, 1) << c.message;
        // Several cases hold just the start of a longer message, so this looks for a part of the
        // error text and not for equality.
        EXPECT_NE(run.err.find("nemacli cluster: " + c.message), std::string::npos)
            << c.message << "\n"
            << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_TRUE(fs::is_empty(dir / "into")) << c.message;
        // The program runs with this folder as its working folder, so a submission placed there
        // instead of in "into" would show up here.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename().string().rfind("submission_", 0), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(dir / "bin" / "sbatch.called")) << c.message;
    }
}
#endif

} // namespace
