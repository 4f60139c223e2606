#include "cluster/slurm_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/child_process.h"
#include "tests/support/temp_dir.h"
#include "util/text_file.h"

namespace nd::cluster {
namespace {

namespace fs = std::filesystem;
using nd::testing::TempDir;

// Names that a shell would split, expand, run or misread as an option.
const std::vector<std::string> kAwkwardNames = {
    "/data/with blank",       "/data/it's \"quoted\"", "/data/a & b; touch pwned",
    "/data/[bracket]*?",      "/data/$(touch pwned)",  "/data/`touch pwned` $HOME",
    "/data/ñandú größe 日本", "/data/-leading dash",   "/data/back\\slash\\c end",
};

ArrayOptions AwkwardOptions(const std::string& nemacli) {
    ArrayOptions o;
    o.nemacli = nemacli;
    o.training = "/train/it's $(touch trained) & [x]";
    o.report = true;
    o.partition = "batch";
    o.time = "02:30:00";
    o.cpus = 4;
    return o;
}

TEST(ArrayScript, HoldsNoAcquisitionNameAndOnlyQuotedOptions) {
    const std::string script = ArrayScript(AwkwardOptions("/opt/nd's tools/nemacli"));
    // substr(6) drops "/data/" and searches for the telling part, such as "with blank". The check
    // therefore also catches a script that holds names relative to their folder.
    for (const auto& name : kAwkwardNames) {
        EXPECT_EQ(script.find(name.substr(6)), std::string::npos) << name;
    }
    // Inside single quotes sh has no escape, so a quote is written as '\'': close the text, add a
    // literal quote, open it again. The path /opt/nd's tools becomes '/opt/nd'\''s tools'. The C++
    // literal doubles the backslash.
    EXPECT_NE(script.find("nemacli='/opt/nd'\\''s tools/nemacli'"), std::string::npos) << script;
    EXPECT_NE(script.find("--training '/train/it'\\''s $(touch trained) & [x]'"),
              std::string::npos);
    // The task number is used as a line number of the list, which is why indices start at 1 and
    // the order of the lines must not change after submission.
    EXPECT_NE(script.find("sed -n \"${task}p\" acquisitions.txt"), std::string::npos);
    EXPECT_NE(script.find("#SBATCH --partition=batch\n"), std::string::npos);
    EXPECT_NE(script.find("#SBATCH --time=02:30:00\n"), std::string::npos);
    EXPECT_NE(script.find("#SBATCH --cpus-per-task=4\n"), std::string::npos);
    // To sh a carriage return is an ordinary character, so it would stick to the last word of a
    // line and spoil paths and option values.
    EXPECT_EQ(script.find('\r'), std::string::npos);

    // With the options left at their defaults, the matching lines have to be absent and not merely
    // empty, so that the cluster's own partition and time limit apply.
    ArrayOptions plain;
    plain.nemacli = "/bin/nemacli";
    const std::string defaults = ArrayScript(plain);
    EXPECT_EQ(defaults.find("--partition"), std::string::npos);
    EXPECT_EQ(defaults.find("--time"), std::string::npos);
    EXPECT_EQ(defaults.find("run report"), std::string::npos);
    EXPECT_EQ(defaults.find("--training"), std::string::npos);
}

TEST(ArrayScript, ShellQuoteGivesTheTextBackThroughSh) {
#ifdef _WIN32
    GTEST_SKIP() << "no /bin/sh";
#else
    for (const auto& name : kAwkwardNames) {
        // The format is a bare %s, which adds no line end and leaves backslashes in its argument
        // alone. The output can therefore be compared byte for byte, even for the name that holds
        // "\c".
        const platform::CapturedRun run =
            platform::RunAndCapture({"/bin/sh", {"-c", "printf '%s' " + ShellQuote(name)}, {}, {}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, name);
    }
#endif
}

#ifndef _WIN32
// The script run by /bin/sh as the scheduler would run one task, with a stand-in nemacli
// that records the arguments it was given and fails for names holding "fail".
class ArrayTask : public ::testing::Test {
protected:
    void SetUp() override {
        // The stand-in lives in a folder whose name needs quoting too.
        const fs::path bin = dir_ / "bin's $dir";
        fs::create_directories(bin);
        nemacli_ = bin / "nemacli";
        // Each call appends its arguments one per line and then "--", which keeps two calls apart
        // in the record. The empty loop over the arguments leaves the final one, the acquisition,
        // in $last. A failing call prints two error lines, so a test can tell whether the last one
        // is taken as the reason.
        std::ofstream(nemacli_) << "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >>\"$CALLS\"\n"
                                   "echo '--' >>\"$CALLS\"\n"
                                   "for last; do :; done\n"
                                   "case \"$*\" in *fail*) echo \"nemacli $1: first line\" >&2;\n"
                                   "  echo \"nemacli $1: $last: no frames\" >&2; exit 1;; esac\n";
        fs::permissions(nemacli_, fs::perms::owner_all);
    }

    // Writes the submission and runs task `index`; returns the stand-in's calls.
    std::vector<std::string> runTask(const std::vector<std::string>& names, int index) {
        const fs::path sub = dir_ / "submission";
        // The submission is written on the first call and reused afterwards, so the names passed
        // to later calls in the same test have no effect and the result files of earlier tasks
        // stay in place.
        if (!fs::exists(sub)) {
            const auto s = WriteSubmission(sub, names, AwkwardOptions(nemacli_.string()));
            EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
        }
        const fs::path calls = dir_ / "calls.txt";
        fs::remove(calls);
        const std::string env = "SLURM_SUBMIT_DIR=" + ShellQuote(sub.string()) +
                                " SLURM_ARRAY_TASK_ID=" + std::to_string(index) +
                                " CALLS=" + ShellQuote(calls.string());
        const platform::CapturedRun run = platform::RunAndCapture(
            {"/bin/sh", {"-c", env + " /bin/sh array.sh"}, sub.string(), {}});
        lastStatus_ = run.status;
        lastOutput_ = run.output;
        // If nemacli was never started there is no file to read. That comes back as an empty list,
        // which the test of a line beyond the list depends on.
        auto lines = util::ReadLines(calls);
        return lines ? *lines : std::vector<std::string>{};
    }

    TempDir dir_{"cluster"};
    fs::path nemacli_;
    // Status and output of the latest runTask call, overwritten by the next one. The start value
    // of -1 keeps a check made before any run from passing as success.
    int lastStatus_ = -1;
    std::string lastOutput_;
};

TEST_F(ArrayTask, EveryTaskHandsItsNameToNemacliUnchanged) {
    const std::string training = "/train/it's $(touch trained) & [x]";
    for (size_t k = 0; k < kAwkwardNames.size(); ++k) {
        const std::string& name = kAwkwardNames[k];
        // Lines are counted from 1, so kAwkwardNames[0] is task 1.
        const int index = static_cast<int>(k + 1);
        const auto calls = runTask(kAwkwardNames, index);
        // Two calls are expected in this order, reprocess and then report, because AwkwardOptions
        // turns the report on. The name is a single entry in both, so it was neither split nor
        // expanded.
        EXPECT_EQ(calls, (std::vector<std::string>{"reprocess", "--training", training, name, "--",
                                                   "report", name, "--"}))
            << name;
        EXPECT_EQ(lastStatus_, 0) << name;
        // The log names the acquisition as it is (sh's echo would read "\\c" in it).
        EXPECT_EQ(lastOutput_, "task " + std::to_string(index) + ": " + name + "\n");
        auto text = util::ReadFile(ResultPath(dir_ / "submission", index));
        ASSERT_TRUE(text.ok()) << name;
        auto result = ParseResult(*text, "result");
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->acquisition, name);
        EXPECT_TRUE(result->ok);
        EXPECT_EQ(result->reason, "");
    }
    // Nothing in a name was ever run.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    // The task works in the submission folder, so a relative touch from a name or from the
    // training path would leave its file here.
    EXPECT_FALSE(fs::exists(dir_ / "submission" / "pwned"));
    EXPECT_FALSE(fs::exists(dir_ / "submission" / "trained"));
    // Only whole result files are left behind.
    for (const auto& e : fs::directory_iterator(dir_ / "submission" / kResultFolder)) {
        EXPECT_EQ(e.path().filename().string().rfind("task_", 0), 0u) << e.path();
    }
}

TEST_F(ArrayTask, AFailedReprocessGivesItsLastErrorLineAsReasonAndNoReport) {
    const std::vector<std::string> names = {"/data/ok", "/data/fail me"};
    const auto calls = runTask(names, 2);
    // One block of arguments means one call: after the failed reprocess no report was started,
    // although the options ask for one.
    EXPECT_EQ(calls, (std::vector<std::string>{"reprocess", "--training",
                                               "/train/it's $(touch trained) & [x]",
                                               "/data/fail me", "--"}));
    // The task has to pass the failure on in its exit status as well, or the scheduler would list
    // it as completed.
    EXPECT_NE(lastStatus_, 0);
    auto result = ParseResult(*util::ReadFile(ResultPath(dir_ / "submission", 2)), "result");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->reason, "nemacli reprocess: /data/fail me: no frames");
}

TEST_F(ArrayTask, ALineBeyondTheListFailsWithoutRunningNemacli) {
    // The list has one line, so task 3 finds no text there. The script treats that like a path
    // that is not absolute, and still writes a result file so that the reason reaches the user.
    const auto calls = runTask({"/data/one"}, 3);
    EXPECT_TRUE(calls.empty());
    auto result = ParseResult(*util::ReadFile(ResultPath(dir_ / "submission", 3)), "result");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->reason, "line 3 of acquisitions.txt is no absolute path");
}
#endif

TEST(SubmissionFiles, ListAndResultsRoundTrip) {
    TempDir dir("cluster");
    const fs::path sub = dir / "submission_20260101_120000";
    ArrayOptions o;
    o.nemacli = "/bin/nemacli";
    ASSERT_TRUE(WriteSubmission(sub, kAwkwardNames, o).ok());
    auto list = ReadList(sub);
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(*list, kAwkwardNames);
    EXPECT_TRUE(fs::is_directory(sub / kLogFolder));
    EXPECT_TRUE(fs::is_directory(sub / kResultFolder));
    EXPECT_TRUE(fs::is_regular_file(sub / kScriptFile));
    // Only the submission itself in the parent: no temporary folder left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The first result has quotes, signs and a non-ASCII letter in its path. The second has colons
    // and blanks in its reason and a zero for its seconds. All must survive a format of one
    // keyword, a blank and the value on each line.
    for (const auto& r :
         {TaskResult{"/data/it's & [x] ñ", true, "", 12},
          TaskResult{"/data/b", false, "nemacli reprocess: /data/b: no frames", 0}}) {
        auto back = ParseResult(FormatResult(r), "f");
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back->acquisition, r.acquisition);
        EXPECT_EQ(back->ok, r.ok);
        EXPECT_EQ(back->reason, r.reason);
        EXPECT_EQ(back->seconds, r.seconds);
    }

    // Indices 3 and 5 stand in both jobs, as when two tasks are sent again. Reading must keep both
    // jobs in their order and not merge them.
    const std::vector<SubmittedJob> jobs = {{"101", {1, 2, 3, 4, 5, 6}}, {"107", {3, 5}}};
    ASSERT_TRUE(util::WriteFileAtomic(sub / kJobsFile, FormatJobs(jobs)).ok());
    auto readJobs = ReadJobs(sub);
    ASSERT_TRUE(readJobs.ok()) << readJobs.error();
    ASSERT_EQ(readJobs->size(), 2u);
    EXPECT_EQ((*readJobs)[1].id, "107");
    EXPECT_EQ((*readJobs)[1].indices, (std::vector<int>{3, 5}));
}

TEST(SubmissionFiles, BadFilesAreRefusedNamingFileAndReason) {
    const struct {
        std::string text;
        std::string expected;
    } results[] = {
        {"acquisition /a\nstate maybe\nseconds 1\n",
         "f.txt: state \"maybe\" is neither ok nor failed"},
        {"acquisition /a\nstate ok\nseconds soon\n", "f.txt: seconds \"soon\" is no number"},
        {"acquisition /a\nstate ok\n", "f.txt: no seconds line"},
        {"", "f.txt: no acquisition line"},
    };
    for (const auto& c : results) {
        // The second argument is only a label for the message. When several lines are absent, as
        // in the empty text, the acquisition line is the one reported.
        auto r = ParseResult(c.text, "f.txt");
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.expected);
    }

    TempDir dir("cluster");
    // One bad line refuses the whole list. Skipping it would move the lines after it to other task
    // indices.
    dir.write("s/acquisitions.txt", "/a\nrelative\n");
    auto list = ReadList(dir / "s");
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().find("acquisitions.txt"), std::string::npos) << list.error();
    EXPECT_NE(list.error().find("line 2 is no absolute path"), std::string::npos) << list.error();

    dir.write("s/jobs.txt", "101 1-3\nnot a job\n");
    auto jobs = ReadJobs(dir / "s");
    ASSERT_FALSE(jobs.ok());
    EXPECT_NE(jobs.error().find("line 2"), std::string::npos) << jobs.error();

    // A result file that cannot be read as one counts as failed, naming the file.
    dir.write("s/results/task_2.txt", "garbage");
    // Unlike the readers above, this one reports no error for an unreadable file. It enters task 2
    // as failed, so one damaged file does not hide the results of other tasks.
    const auto read = ReadResults(dir / "s", 3);
    ASSERT_EQ(read.count(2), 1u);
    EXPECT_FALSE(read.at(2).ok);
    EXPECT_NE(read.at(2).reason.find("task_2.txt"), std::string::npos) << read.at(2).reason;

    // The list holds one name per line, so a name with a line end would become two entries.
    EXPECT_FALSE(CheckListable("/data/two\nlines").ok());
    EXPECT_FALSE(CheckListable("relative").ok());
}

TEST(SubmissionFiles, AFailedWriteLeavesNothing) {
    TempDir dir("cluster");
    dir.write("file", "x");
    ArrayOptions o;
    o.nemacli = "/bin/nemacli";
    // The parent is a file: nothing can be made there.
    EXPECT_FALSE(WriteSubmission(dir / "file" / "submission_1", {"/a"}, o).ok());
    // A name with a line end is refused before anything is written.
    EXPECT_FALSE(WriteSubmission(dir / "submission_2", {"/a", "/b\nc"}, o).ok());
    // The one entry is "file", written above; neither refused submission left a folder, not even a
    // partial one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    dir.write("submission_x/acquisitions.txt", "");
    // The stamp "x" is taken by the folder made just above, so the new path gets the suffix _2 and
    // the existing submission is not written over. A free stamp such as "y" is used without a
    // suffix.
    EXPECT_EQ(NewSubmissionPath(dir.path(), "x").filename(), "submission_x_2");
    EXPECT_EQ(NewSubmissionPath(dir.path(), "y").filename(), "submission_y");
}

TEST(Options, ValuesTheSchedulerTakesAndClearErrorsForTheRest) {
    for (const std::string good : {"batch", "gpu-a100", "short,long", "q.1_x"}) {
        EXPECT_TRUE(CheckPartition(good).ok()) << good;
    }
    // A comma separates partitions, as in "short,long", so ",a" and "a,,b" are refused for their
    // empty entries. The message must repeat the value exactly, even when it is empty or contains
    // a line end.
    for (const std::string bad : {"", "a b", "x;rm", "a\nb", ",a", "a,,b", "it's"}) {
        const auto s = CheckPartition(bad);
        ASSERT_FALSE(s.ok()) << bad;
        EXPECT_NE(s.error().find("--partition \"" + bad + "\""), std::string::npos) << s.error();
    }
    // Hours may have one to three digits here and may pass 24, while minutes and seconds have two
    // digits and stop at 59.
    for (const std::string good : {"00:30:00", "1:00:00", "100:00:01", "0:00:01"}) {
        EXPECT_TRUE(CheckTime(good).ok()) << good;
    }
    const struct {
        std::string value;
        std::string why;
    } badTimes[] = {
        {"30", "HH:MM:SS"},          {"1:2:3", "HH:MM:SS"},    {"01:60:00", "up to 59"},
        {"01:00:60", "up to 59"},    {"00:00:00", "zero"},     {"1-00:00:00", "HH:MM:SS"},
        {"01:00:00:00", "HH:MM:SS"}, {"aa:bb:cc", "HH:MM:SS"}, {"12345:00:00", "HH:MM:SS"},
    };
    // The form is checked apart from the ranges: "1:2:3" fails on its digits, "01:60:00" on the
    // limit of 59, and "00:00:00" is well formed but asks for no time. The days form and a bare
    // "30", which sbatch would read as minutes, are refused too.
    for (const auto& c : badTimes) {
        const auto s = CheckTime(c.value);
        ASSERT_FALSE(s.ok()) << c.value;
        EXPECT_NE(s.error().find("--time \"" + c.value + "\""), std::string::npos) << s.error();
        EXPECT_NE(s.error().find(c.why), std::string::npos) << s.error();
    }
    EXPECT_EQ(*ParseCpus("1"), 1);
    EXPECT_EQ(*ParseCpus("64"), 64);
    // 4097 is refused as too large, and 99999999999 does not fit a 32-bit int, so it must end in
    // an error and not wrap to some smaller count.
    for (const std::string bad : {"0", "-2", "two", "", "4097", "1.5", "99999999999"}) {
        const auto n = ParseCpus(bad);
        ASSERT_FALSE(n.ok()) << bad;
        EXPECT_NE(n.error().find("--cpus \"" + bad + "\""), std::string::npos) << n.error();
    }
}

TEST(SchedulerAnswers, ListingsJobIdsAndArrayRanges) {
    const std::string squeue = "  101_3 RUNNING\n101_4 PENDING\n101_[5-6] PENDING\n"
                               "102_1 RUNNING\n1011_7 RUNNING\n101 RUNNING\n";
    // Only lines of the form 101_<number> count. The waiting group 101_[5-6] has no single index,
    // 102_1 and 1011_7 belong to other jobs, and the bare 101 names no task, which leaves tasks 3
    // and 4.
    EXPECT_EQ(ParseQueueListing(squeue, "101"),
              (std::map<int, std::string>{{3, "RUNNING"}, {4, "PENDING"}}));
    const std::string sacct = "101_1|COMPLETED\n101_2|CANCELLED by 0\n101_3|TIMEOUT\n";
    // The state is cut to its first word, so "CANCELLED by 0" becomes CANCELLED. The same parser
    // takes the bar as separator here and the blank above.
    EXPECT_EQ(ParseQueueListing(sacct, "101"),
              (std::map<int, std::string>{{1, "COMPLETED"}, {2, "CANCELLED"}, {3, "TIMEOUT"}}));

    EXPECT_EQ(*ParseSubmittedId("4242\n"), "4242");
    // The answer may carry the cluster's name after a semicolon; only the part in front of it is
    // the job id.
    EXPECT_EQ(*ParseSubmittedId("4242;cluster\n"), "4242");
    EXPECT_FALSE(ParseSubmittedId("sbatch: error: Batch job submission failed").ok());

    const struct {
        std::vector<int> indices;
        std::string ranges;
    } rangeCases[] = {{{1, 2, 3, 4, 5, 6}, "1-6"},
                      {{3, 5}, "3,5"},
                      {{5, 1, 2, 3, 8, 9}, "1-3,5,8-9"},
                      {{7}, "7"}};
    // Indices are sorted before neighbours are joined: {5,1,2,3,8,9} becomes 1,2,3,5,8,9 and then
    // "1-3,5,8-9". Parsing gives the sorted indices back, not the order they were passed in.
    for (const auto& c : rangeCases) {
        EXPECT_EQ(ArrayRanges(c.indices), c.ranges);
        auto back = ParseArrayRanges(c.ranges);
        ASSERT_TRUE(back.ok()) << c.ranges;
        auto sorted = c.indices;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(*back, sorted);
    }
    // Zero is refused because tasks count from 1, and "3-1" because a range must not run
    // backwards. An empty entry or an open end is an error and is not skipped.
    for (const std::string bad : {"", "0", "3-1", "1,,2", "a", "1-"}) {
        EXPECT_FALSE(ParseArrayRanges(bad).ok()) << bad;
    }
}

TEST(States, ResultFileWinsThenQueueThenAccounting) {
    const TaskResult ok{"/a", true, "", 3};
    const TaskResult failed{"/a", false, "no frames", 1};
    using S = std::optional<std::string>;
    const struct {
        S queue, accounting;
        std::optional<TaskResult> result;
        bool submitted;
        TaskState state;
        std::string reason;
    } cases[] = {
        // The result file is what counts, whatever the scheduler still says.
        {S("COMPLETING"), S("RUNNING"), ok, true, TaskState::Done, ""},
        {S("RUNNING"), std::nullopt, failed, true, TaskState::Failed, "no frames"},
        {std::nullopt, S("COMPLETED"), ok, true, TaskState::Done, ""},
        // Without a result: the queue, then accounting.
        {S("PENDING"), std::nullopt, std::nullopt, true, TaskState::Pending, ""},
        {S("RUNNING"), S("PENDING"), std::nullopt, true, TaskState::Running, ""},
        {S("COMPLETING"), std::nullopt, std::nullopt, true, TaskState::Running, ""},
        {std::nullopt, S("RUNNING"), std::nullopt, true, TaskState::Running, ""},
        {std::nullopt, S("TIMEOUT"), std::nullopt, true, TaskState::Failed,
         "ended as TIMEOUT without a result"},
        {std::nullopt, S("COMPLETED"), std::nullopt, true, TaskState::Failed,
         "ended as COMPLETED without a result"},
        // No accounting on this cluster and gone from the queue: it ended without a result.
        {std::nullopt, std::nullopt, std::nullopt, true, TaskState::Failed,
         "left the queue without a result"},
        // Never submitted.
        {std::nullopt, std::nullopt, std::nullopt, false, TaskState::Pending, ""},
    };
    for (const auto& c : cases) {
        // With no trace of a task anywhere, the last argument decides: a submitted task has ended
        // and failed, one never submitted is still pending. Even COMPLETED in accounting counts as
        // failed when there is no result file.
        const TaskStatus s = MergeState(c.queue, c.accounting, c.result, c.submitted);
        EXPECT_EQ(s.state, c.state) << c.queue.value_or("-") << " " << c.accounting.value_or("-");
        EXPECT_EQ(s.reason, c.reason);
    }

    const std::map<int, TaskStatus> states = {{1, {TaskState::Done, ""}},
                                              {2, {TaskState::Failed, "x"}},
                                              {3, {TaskState::Running, ""}},
                                              {4, {TaskState::Pending, ""}},
                                              {5, {TaskState::Failed, "left the queue"}}};
    // Only failed tasks are chosen. Running and pending ones may still write their result, and a
    // second copy would work on the same acquisition at the same time.
    EXPECT_EQ(ChooseResubmit(states), (std::vector<int>{2, 5}));
}

TEST(JointReport, AcquisitionsSplitIntoTheirCommonFolderAndNames) {
#ifdef _WIN32
    GTEST_SKIP() << "the cluster's paths are POSIX paths";
#endif
    // The split falls on whole folder names, and a deeper acquisition keeps the rest of its path,
    // as in "sub/c". The names stay in the order of the input.
    const auto c = SplitCommonFolder({"/lab/p1/a b", "/lab/p1/sub/c", "/lab/p1/d"});
    EXPECT_EQ(c.folder, "/lab/p1");
    EXPECT_EQ(c.names, (std::vector<std::string>{"a b", "sub/c", "d"}));
    // Sharing nothing but the root is no error: the folder is "/" and the names lose their leading
    // slash, so joining the two gives the full paths again.
    const auto apart = SplitCommonFolder({"/x/a", "/y/b"});
    EXPECT_EQ(apart.folder, "/");
    EXPECT_EQ(apart.names, (std::vector<std::string>{"x/a", "y/b"}));
}

} // namespace
} // namespace nd::cluster
