#pragma once
// Reprocessing many acquisitions as one job array of the lab's scheduler: the submission
// folder's files, the task script, and what the scheduler's listings and the tasks'
// result files say about each acquisition. Pure text and files: nothing here prints or
// starts a program (cli/cmd_cluster.cpp does).
//
// A submission folder holds
//   acquisitions.txt  the acquisitions, absolute paths, one per line (task N reads line N)
//   array.sh          the task script: reads its line and runs nemacli on it
//   jobs.txt          one line per submitted array: "<job id> <indices>"
//   logs/task_N.log   what task N printed
//   results/task_N.txt  task N's result, written whole when it ends
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace nd::cluster {

inline constexpr char kListFile[] = "acquisitions.txt";
inline constexpr char kScriptFile[] = "array.sh";
inline constexpr char kJobsFile[] = "jobs.txt";
inline constexpr char kLogFolder[] = "logs";
inline constexpr char kResultFolder[] = "results";

// What the task script runs.
struct ArrayOptions {
    std::string nemacli;                 // absolute path of the nemacli the tasks run
    std::optional<std::string> training; // --training FROM (absolute)
    bool report = false;                 // nemacli report after a successful reprocess
    std::string partition;               // empty: the cluster's default
    std::string time;                    // HH:MM:SS; empty: the partition's limit
    int cpus = 1;
};

// The options as the scheduler takes them; an error names the value and why it is refused.
util::Status CheckPartition(const std::string& partition);
util::Status CheckTime(const std::string& time);
util::Expected<int> ParseCpus(const std::string& text);

// The text as one word for /bin/sh: in single quotes, each ' written as '\''.
std::string ShellQuote(std::string_view text);

// The task script. Acquisition names never appear in it: each task reads its own line of
// acquisitions.txt by SLURM_ARRAY_TASK_ID, and every text written into it is quoted.
std::string ArrayScript(const ArrayOptions& options);

// The list file: one absolute path per line, LF line ends (sh reads it with sed). A name
// holding a line end cannot be listed.
util::Status CheckListable(const std::string& acquisition);
std::string FormatList(const std::vector<std::string>& acquisitions);
util::Expected<std::vector<std::string>> ReadList(const std::filesystem::path& submission);

// One task's result file.
struct TaskResult {
    std::string acquisition;
    bool ok = false;
    std::string reason; // why it failed; empty when ok
    long seconds = 0;
};
// "acquisition <path>\nstate ok|failed\nreason <text>\nseconds <n>\n", as array.sh
// writes it.
std::string FormatResult(const TaskResult& result);
util::Expected<TaskResult> ParseResult(std::string_view text, const std::string& fileName);
std::filesystem::path ResultPath(const std::filesystem::path& submission, int index);
std::filesystem::path LogPath(const std::filesystem::path& submission, int index);
// Task index -> result, for the result files present. A file that cannot be read as a
// result counts as a failed task whose reason names the file.
std::map<int, TaskResult> ReadResults(const std::filesystem::path& submission, int count);

// jobs.txt: each submitted array with the task indices it covers.
struct SubmittedJob {
    std::string id;
    std::vector<int> indices;
};
std::string FormatJobs(const std::vector<SubmittedJob>& jobs);
util::Expected<std::vector<SubmittedJob>> ReadJobs(const std::filesystem::path& submission);

// "1-3,5,7-8": the indices (ascending, no repeats) as the scheduler's --array takes them.
std::string ArrayRanges(const std::vector<int>& indices);
// Reads an ArrayRanges back (for jobs.txt).
util::Expected<std::vector<int>> ParseArrayRanges(std::string_view ranges);

// The job id in what "sbatch --parsable" printed ("1234" or "1234;cluster").
util::Expected<std::string> ParseSubmittedId(std::string_view output);

// One task as the scheduler lists it: "<job>_<index> <STATE>" lines of
// squeue -h -r -o "%i %T" and "<job>_<index>|<STATE>" lines of sacct -n -P -X -o JobID,State.
// Lines of other jobs, of a whole array ("1234_[1-6]") or without an index are skipped.
std::map<int, std::string> ParseQueueListing(std::string_view listing, const std::string& jobId);

enum class TaskState { Pending, Running, Done, Failed };
std::string_view StateName(TaskState state);

struct TaskStatus {
    TaskState state = TaskState::Pending;
    std::string reason; // for Failed
};

// What one task is, from what is known of it: its result file wins; then the queue
// (squeue), then accounting (sacct, absent on clusters without it). A task of a submitted
// job that none of them knows any more ended without a result, which is a failure; one
// never submitted is pending.
TaskStatus MergeState(const std::optional<std::string>& queueState,
                      const std::optional<std::string>& accountingState,
                      const std::optional<TaskResult>& result, bool submitted);

// The indices to submit again: the failed ones and those never submitted; neither
// pending nor running nor done ones.
std::vector<int> ChooseResubmit(const std::map<int, TaskStatus>& states);

// A name for a new submission folder in `parent`: submission_<stamp>, with _2, _3...
// when taken.
std::filesystem::path NewSubmissionPath(const std::filesystem::path& parent,
                                        const std::string& stamp);

// Writes the submission folder whole: under a temporary name first, renamed to `target`
// when every file is written; on failure nothing is left.
util::Status WriteSubmission(const std::filesystem::path& target,
                             const std::vector<std::string>& acquisitions,
                             const ArrayOptions& options);

// The last `count` lines of a file (for a failed task's log); empty when unreadable.
std::vector<std::string> LastLines(const std::filesystem::path& path, size_t count);

// The folder all the paths lie in, and each path relative to it (for the joint report,
// which takes a project folder and names within it).
struct CommonFolder {
    std::string folder;
    std::vector<std::string> names;
};
CommonFolder SplitCommonFolder(const std::vector<std::string>& absolutePaths);

} // namespace nd::cluster
