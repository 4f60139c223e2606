// nemacli cluster: reprocessing many acquisitions as one job array of the lab's Slurm
// cluster. The cluster's own scheduler does the spreading; nemacli writes the submission
// folder, hands it to sbatch and reads back what squeue, sacct and the tasks' result
// files say.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "cluster/slurm_array.h"
#include "platform/child_process.h"
#include "platform/plain_services.h"
#include "util/datetime.h"
#include "util/paths.h"
#include "util/text_file.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace nd::cli {
namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: nemacli cluster submit ACQ... [--into DIR] [--partition P] [--time HH:MM:SS]\n"
    "                              [--cpus N] [--training FROM] [--report] [--joint NAME]\n"
    "                              [--wait] [--sbatch PATH]\n"
    "       nemacli cluster submit SUBMISSION [--wait] [--joint NAME] [--sbatch PATH]\n"
    "       nemacli cluster status SUBMISSION [--sbatch PATH]\n"
    "       nemacli cluster collect SUBMISSION [--joint NAME] [--sbatch PATH]\n";

// The scheduler's programs: sbatch from --sbatch or PATH, squeue and sacct beside it or
// on PATH.
struct Scheduler {
    // An empty path means that the program was not found. Submitting is refused without sbatch,
    // while a missing squeue or sacct merely counts as one that gave no answer.
    std::string sbatch;
    std::string squeue;
    std::string sacct;
};

#ifndef _WIN32

// Looks first in the folder of the program named by "besides", then through PATH in order, and
// returns the first hit or an empty string. This way --sbatch also picks the squeue and sacct that
// belong to the same installation.
std::string FindProgram(const std::string& name, const std::string& besides) {
    if (!besides.empty()) {
        const fs::path candidate = util::PathFromUtf8(besides).parent_path() / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return util::PathToUtf8(candidate);
        }
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    size_t start = 0;
    // The comparison includes the end so that an empty last entry is visited too; an empty entry
    // means the current folder. For "/usr/bin:" the colon is at 8 and start becomes 9, the length
    // of the text; the second turn gets an empty name, looks in "." and sets start to 10, which
    // ends the loop.
    while (start <= dirs.size()) {
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        start = colon + 1;
        const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
        std::error_code ec;
        // The execute permission alone is not enough, since a folder that may be entered passes
        // access() as well.
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) {
            return util::PathToUtf8(candidate);
        }
    }
    return {};
}

// Gives one spelling per path, so "acq/", "./acq" and "acq" compare equal when duplicates are
// sought. Absolute paths are also needed because the job runs in the submission folder and not
// where the user typed the command. Symbolic links are not resolved.
std::string AbsoluteFolder(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(util::PathFromUtf8(path), ec).lexically_normal();
    std::string text = util::PathToUtf8(p);
    return util::TrimTrailingSeparators(text);
}

// Both files must be there. RunCluster relies on this to tell a submission to be sent again from
// an acquisition folder to be newly submitted.
bool IsSubmission(const std::string& path) {
    std::error_code ec;
    const fs::path p = util::PathFromUtf8(path);
    return fs::is_regular_file(p / cluster::kListFile, ec) &&
           fs::is_regular_file(p / cluster::kScriptFile, ec);
}

std::optional<std::string> RunFor(const std::string& program,
                                  const std::vector<std::string>& args) {
    // A program that is missing or ends with an error gives no value, which is different from an
    // empty output: squeue printing nothing is a real answer and means that the user has no tasks
    // queued.
    if (program.empty()) {
        return std::nullopt;
    }
    platform::CommandLine command{program, args, {}, platform::WindowStyle::Hidden};
    const platform::CapturedRun run = platform::RunAndCapture(command);
    return run.status == 0 ? std::optional<std::string>(run.output) : std::nullopt;
}

// This user's tasks in the queue, one "<job>_<index> <STATE>" line each, or nothing when
// squeue did not answer. (Asking by job id fails once the controller has forgotten an
// ended job, so the queue is asked for all of them.)
std::optional<std::string> QueueListing(const Scheduler& scheduler) {
    // The -r option prints one line per array task. Without it squeue folds the waiting tasks of
    // an array into a single line, and their indices would not be found one by one.
    return RunFor(scheduler.squeue, {"-h", "-r", "--me", "-o", "%i %T"});
}

// Every acquisition's state: the newest job that covers it decides which of the
// scheduler's listings speak for it, its result file wins over them.
std::map<int, cluster::TaskStatus> CurrentStates(const fs::path& submission, int count,
                                                 const std::vector<cluster::SubmittedJob>& jobs,
                                                 const Scheduler& scheduler, std::ostream& err) {
    // Later jobs overwrite earlier ones, which works because Submit appends to the list, so it
    // runs from oldest to newest. If job 100 covered 1 to 5 and job 101 then repeated 2 and 4,
    // those two map to 101 and the rest stay with 100.
    std::map<int, std::string> jobOf;
    for (const auto& job : jobs) {
        for (int index : job.indices) {
            jobOf[index] = job.id;
        }
    }
    // With no job recorded there is nothing to ask, and the empty text counts as an answer, so the
    // warning below does not appear.
    const std::optional<std::string> listing = jobs.empty() ? "" : QueueListing(scheduler);
    if (!listing) {
        err << "nemacli cluster: warning: squeue did not answer; acquisitions without a result "
               "are shown as pending\n";
    }
    std::map<std::string, std::map<int, std::string>> queue, accounting;
    // One squeue listing serves all jobs and is filtered by job id, while sacct is asked once per
    // job. Its -X leaves out the job steps, so that a task's own state is what gets read.
    for (const auto& job : jobs) {
        queue[job.id] = cluster::ParseQueueListing(listing.value_or(""), job.id);
        // Clusters without accounting answer with an error, which leaves nothing here.
        accounting[job.id] = cluster::ParseQueueListing(
            RunFor(scheduler.sacct, {"-n", "-P", "-X", "-j", job.id, "-o", "JobID,State"})
                .value_or(""),
            job.id);
    }
    const auto results = cluster::ReadResults(submission, count);
    std::map<int, cluster::TaskStatus> states;
    // Acquisitions are numbered from 1, as the array tasks are, so task k belongs to entry k - 1
    // of the list. Every number up to count gets a state here, and PrintTable and WriteJoint
    // depend on that: they use at(), which throws for a missing one.
    for (int k = 1; k <= count; ++k) {
        std::optional<std::string> inQueue, inAccounting;
        std::optional<cluster::TaskResult> result;
        const auto job = jobOf.find(k);
        if (job != jobOf.end()) {
            if (auto q = queue[job->second].find(k); q != queue[job->second].end()) {
                inQueue = q->second;
            }
            if (auto a = accounting[job->second].find(k); a != accounting[job->second].end()) {
                inAccounting = a->second;
            }
        }
        if (auto r = results.find(k); r != results.end()) {
            result = r->second;
        }
        // Without the queue's answer a task without a result may still run: it is not
        // taken for one that ended.
        states[k] = cluster::MergeState(inQueue, inAccounting, result,
                                        job != jobOf.end() && listing.has_value());
    }
    return states;
}

void PrintTable(const std::vector<std::string>& acquisitions,
                const std::map<int, cluster::TaskStatus>& states,
                const std::map<int, cluster::TaskResult>& results, std::ostream& out) {
    // 11 is the length of the heading "acquisition", so the column is never narrower than its
    // title. With a longest path of 20 characters the heading is followed by 20 - 11 + 2 = 11
    // blanks, and the states line up below "state".
    size_t width = 11;
    for (const auto& a : acquisitions) {
        width = std::max(width, a.size());
    }
    out << "acquisition" << std::string(width - 11 + 2, ' ') << "state    seconds  reason\n";
    for (int k = 1; k <= static_cast<int>(acquisitions.size()); ++k) {
        const auto& a = acquisitions[static_cast<size_t>(k - 1)];
        const auto& status = states.at(k);
        const std::string state(cluster::StateName(status.state));
        const auto r = results.find(k);
        const std::string seconds = r != results.end() ? std::to_string(r->second.seconds) : "-";
        // The state is padded to 9 characters to match the heading. The subtraction is unsigned,
        // so the names from StateName must not be longer than that. Seconds may be wider than
        // their column; they then keep one blank before the reason.
        out << a << std::string(width - a.size() + 2, ' ') << state
            << std::string(9 - state.size(), ' ') << seconds
            << std::string(seconds.size() < 9 ? 9 - seconds.size() : 1, ' ') << status.reason
            << "\n";
    }
}

// The joint report of the finished acquisitions, written into the submission folder by
// "nemacli joint".
int WriteJoint(const fs::path& submission, const std::vector<std::string>& acquisitions,
               const std::map<int, cluster::TaskStatus>& states, const std::string& name,
               std::ostream& out, std::ostream& err) {
    std::vector<std::string> done;
    for (int k = 1; k <= static_cast<int>(acquisitions.size()); ++k) {
        if (states.at(k).state == cluster::TaskState::Done) {
            done.push_back(acquisitions[static_cast<size_t>(k - 1)]);
        }
    }
    // Too few finished acquisitions is not an error: the caller gets 0, so collect on a young
    // submission does not fail for this reason.
    if (done.size() < 2) {
        out << "joint report: fewer than two finished acquisitions, none written\n";
        return 0;
    }
    const cluster::CommonFolder common = cluster::SplitCommonFolder(done);
    // The folder and the acquisition names come after "--": a folder named "--full" is an
    // acquisition, not an option.
    std::vector<std::string> args{
        "--program-path", util::PathToUtf8(submission), "--name", name, "--", common.folder};
    args.insert(args.end(), common.names.begin(), common.names.end());
    // The joint command is looked up in the registry and run inside this process with the same
    // streams. Its exit status is passed back and decides whether Follow and collect return 1.
    if (const Command* joint = FindCommand("joint")) {
        out << "joint report: ";
        return joint->run(args, out, err);
    }
    err << "nemacli cluster: this nemacli has no joint command\n";
    return 1;
}

// A submission as read from its folder. The position in acquisitions fixes the task number for
// good, so the list must keep its order; jobs holds each hand-over to sbatch with the indices it
// covered, the newest last.
struct Loaded {
    fs::path folder;
    std::vector<std::string> acquisitions;
    std::vector<cluster::SubmittedJob> jobs;
};

// Writes its own message for each failure, so that callers just return 1 when nothing comes back.
std::optional<Loaded> Load(const std::string& path, std::ostream& err) {
    if (!IsSubmission(path)) {
        err << "nemacli cluster: " << path << ": no submission folder (it holds no "
            << cluster::kListFile << " and " << cluster::kScriptFile << ")\n";
        return std::nullopt;
    }
    Loaded l;
    l.folder = util::PathFromUtf8(AbsoluteFolder(path));
    auto list = cluster::ReadList(l.folder);
    if (!list) {
        err << "nemacli cluster: " << list.error() << "\n";
        return std::nullopt;
    }
    auto jobs = cluster::ReadJobs(l.folder);
    if (!jobs) {
        err << "nemacli cluster: " << jobs.error() << "\n";
        return std::nullopt;
    }
    l.acquisitions = std::move(*list);
    l.jobs = std::move(*jobs);
    return l;
}

// Hands the indices to sbatch and records the job. Returns the job id.
std::optional<std::string> Submit(Loaded& l, const std::vector<int>& indices,
                                  const Scheduler& scheduler, std::ostream& err) {
    const std::string ranges = cluster::ArrayRanges(indices);
    // The script is named without a path, which works because sbatch is started in the submission
    // folder. With --parsable sbatch prints the job id in a bare form instead of a sentence, and
    // ParseSubmittedId reads that.
    platform::CommandLine command{scheduler.sbatch,
                                  {"--parsable", "--array=" + ranges, cluster::kScriptFile},
                                  util::PathToUtf8(l.folder),
                                  platform::WindowStyle::Hidden};
    const platform::CapturedRun run = platform::RunAndCapture(command);
    if (run.status != 0) {
        // Just the last line of what sbatch wrote to its error stream is shown; the exit status
        // takes its place when there was none.
        const auto lines = util::SplitLines(run.errors);
        err << "nemacli cluster: sbatch refused the array"
            << (lines.empty() ? " (status " + std::to_string(run.status) + ")"
                              : ": " + lines.back())
            << "\n";
        return std::nullopt;
    }
    auto id = cluster::ParseSubmittedId(run.output);
    if (!id) {
        err << "nemacli cluster: " << id.error() << "\n";
        return std::nullopt;
    }
    // The job joins the list in memory first, because the whole list is written out, earlier jobs
    // included. Follow later passes the same list to CurrentStates, which would otherwise credit
    // the tasks to an older job.
    l.jobs.push_back({*id, indices});
    if (auto s = util::WriteFileAtomic(l.folder / cluster::kJobsFile, cluster::FormatJobs(l.jobs));
        !s) {
        err << "nemacli cluster: job " << *id << " was submitted but not recorded: " << s.error()
            << "\n";
        return std::nullopt;
    }
    return *id;
}

// Polls the queue and the result files until every task of the job ended, then prints
// the table of the whole submission. 1 when any acquisition failed.
int Follow(const Loaded& l, const std::vector<int>& indices, const std::string& jobId,
           const Scheduler& scheduler, const std::optional<std::string>& joint, std::ostream& out,
           std::ostream& err) {
    const int count = static_cast<int>(l.acquisitions.size());
    bool warned = false;
    for (;;) {
        const auto results = cluster::ReadResults(l.folder, count);
        const auto listing = QueueListing(scheduler);
        if (!listing && !warned) {
            err << "nemacli cluster: warning: squeue does not answer; waiting for every "
                   "task's result file\n";
            warned = true;
        }
        const auto queue = cluster::ParseQueueListing(listing.value_or(""), jobId);
        // A task has ended when its result file exists, or when squeue answered and no longer
        // lists it. The second case is needed for a task killed before it could write a result.
        // While squeue is silent, result files alone count, so its silence is not mistaken for an
        // empty queue.
        const bool ended = std::all_of(indices.begin(), indices.end(), [&](int k) {
            return results.count(k) != 0 || (listing && queue.count(k) == 0);
        });
        if (ended) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Reads everything afresh after the loop and covers the whole submission, not just the job
    // followed. After a repeat of two tasks the table still lists all acquisitions, and a failure
    // in any of them makes the status 1.
    const auto states = CurrentStates(l.folder, count, l.jobs, scheduler, err);
    PrintTable(l.acquisitions, states, cluster::ReadResults(l.folder, count), out);
    int status =
        std::any_of(states.begin(), states.end(),
                    [](const auto& s) { return s.second.state == cluster::TaskState::Failed; })
            ? 1
            : 0;
    // The joint report is attempted even when some acquisitions failed, from those that are done.
    // Its failure can raise the status to 1, but its success does not take back a 1 set before.
    if (joint && WriteJoint(l.folder, l.acquisitions, states, *joint, out, err) != 0) {
        status = 1;
    }
    return status;
}

struct Options {
    std::vector<std::string> positional;
    // Optional values keep "not given" apart from an empty text, which the checks on options that
    // do not fit the action depend on.
    std::optional<std::string> into, partition, time, cpus, training, joint, sbatch;
    bool report = false;
    bool wait = false;
};

int Usage(const std::string& message, std::ostream& err) {
    err << "nemacli cluster: " << message << "\n" << kUsage;
    return 1;
}

// Checks the whole command line first, then looks for the scheduler's programs, and only after
// that writes or submits anything. A new submission is dealt with in one block and returns;
// status, collect and a repeated submit share the loading that follows it.
int RunCluster(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        return Usage("give submit, status or collect", err);
    }
    const std::string action = args[0];
    if (action != "submit" && action != "status" && action != "collect") {
        return Usage("unknown action \"" + action + "\"", err);
    }
    Options o;
    // Maps each option that takes a value to the field that receives it. An option added here that
    // shapes the array must also go into newOnly below, or it would be accepted and ignored when a
    // submission is sent again.
    const std::map<std::string, std::optional<std::string>*> valued = {
        {"--into", &o.into},    {"--partition", &o.partition}, {"--time", &o.time},
        {"--cpus", &o.cpus},    {"--training", &o.training},   {"--joint", &o.joint},
        {"--sbatch", &o.sbatch}};
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (auto v = valued.find(a); v != valued.end()) {
            // A following word that begins with "--" is not taken as the value, so "--joint
            // --wait" is reported as a missing name instead of a report called "--wait".
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                return Usage("option " + a + " needs a value", err);
            }
            *v->second = args[++i];
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--wait") {
            o.wait = true;
        } else if (a == "--") {
            // Everything after a bare "--" is a folder, even when its name starts with two dashes.
            o.positional.insert(o.positional.end(), args.begin() + static_cast<long>(i) + 1,
                                args.end());
            break;
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option " + a, err);
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.positional.empty()) {
        return Usage(action == "submit" ? "give acquisition folders or a submission folder"
                                        : "give a submission folder",
                     err);
    }
    // Only a single folder can mean a repeated submission. With two or more, each is taken as an
    // acquisition, whatever it contains.
    const bool resubmit =
        action == "submit" && o.positional.size() == 1 && IsSubmission(o.positional[0]);
    const bool newSubmission = action == "submit" && !resubmit;
    // These settings are handed to WriteSubmission when the folder is made. A repeat submits the
    // script already there and does not write it again, so accepting them then would promise a
    // change that does not happen.
    const std::pair<const char*, const std::optional<std::string>*> newOnly[] = {
        {"--into", &o.into},
        {"--partition", &o.partition},
        {"--time", &o.time},
        {"--cpus", &o.cpus},
        {"--training", &o.training}};
    for (const auto& [name, given] : newOnly) {
        if (*given && !newSubmission) {
            return Usage(std::string("option ") + name + " belongs to a new submission", err);
        }
    }
    if (o.report && !newSubmission) {
        return Usage("option --report belongs to a new submission", err);
    }
    // When both options are out of place, as in status with --wait and --joint, the message names
    // --wait.
    if ((o.wait && action != "submit") || (o.joint && action == "status")) {
        return Usage("option " + std::string(o.wait ? "--wait" : "--joint") + " belongs to " +
                         (o.wait ? "submit" : "submit and collect"),
                     err);
    }
    // Without --wait the command returns right after sbatch has accepted the array, before there
    // are finished acquisitions to join.
    if (action == "submit" && o.joint && !o.wait) {
        return Usage("option --joint on submit needs --wait (or use collect afterwards)", err);
    }
    if (action != "submit" && o.positional.size() != 1) {
        return Usage("give one submission folder", err);
    }

    cluster::ArrayOptions array;
    std::vector<std::string> acquisitions;
    if (newSubmission) {
        if (o.partition) {
            if (auto s = cluster::CheckPartition(*o.partition); !s) {
                return Usage(s.error(), err);
            }
            array.partition = *o.partition;
        }
        if (o.time) {
            if (auto s = cluster::CheckTime(*o.time); !s) {
                return Usage(s.error(), err);
            }
            array.time = *o.time;
        }
        if (o.cpus) {
            auto cpus = cluster::ParseCpus(*o.cpus);
            if (!cpus) {
                return Usage(cpus.error(), err);
            }
            array.cpus = *cpus;
        }
        std::error_code ec;
        if (o.training) {
            if (!fs::is_directory(util::PathFromUtf8(*o.training), ec)) {
                err << "nemacli cluster: --training " << *o.training << ": no such folder\n";
                return 1;
            }
            // The path is used by tasks that start in another folder, so it is made absolute here,
            // while the user's current folder is still known.
            array.training = AbsoluteFolder(*o.training);
        }
        if (o.into && !fs::is_directory(util::PathFromUtf8(*o.into), ec)) {
            err << "nemacli cluster: --into " << *o.into << ": no such folder\n";
            return 1;
        }
        for (const auto& a : o.positional) {
            if (!fs::is_directory(util::PathFromUtf8(a), ec)) {
                err << "nemacli cluster: " << a << ": no such acquisition folder\n";
                return 1;
            }
            const std::string absolute = AbsoluteFolder(a);
            if (auto s = cluster::CheckListable(absolute); !s) {
                err << "nemacli cluster: " << s.error() << "\n";
                return 1;
            }
            // Two tasks on one folder would write the same files at once.
            if (std::find(acquisitions.begin(), acquisitions.end(), absolute) !=
                acquisitions.end()) {
                err << "nemacli cluster: " << a << ": given twice\n";
                return 1;
            }
            // The order on the command line gives the task numbers: the first folder becomes task
            // 1.
            acquisitions.push_back(absolute);
        }
        array.report = o.report;
        // Taken from the folder of the running program and not from PATH, so the tasks use the
        // same installation as the one that submitted them.
        array.nemacli = AbsoluteFolder(
            util::JoinPath(platform::ProgramFolder(), platform::ExecutableName("nemacli")));
    }

    Scheduler scheduler;
    scheduler.sbatch = o.sbatch ? *o.sbatch : FindProgram("sbatch", {});
    if (o.sbatch && access(util::PathFromUtf8(*o.sbatch).c_str(), X_OK) != 0) {
        err << "nemacli cluster: --sbatch " << *o.sbatch << ": no program there\n";
        return 1;
    }
    // Only submit needs sbatch. Status and collect go on without it, since the result files in the
    // submission folder can still be read.
    if (scheduler.sbatch.empty() && action == "submit") {
        err << "nemacli cluster: no Slurm here (sbatch is not on PATH); on one machine use "
               "nemacli reprocess --jobs N\n";
        return 1;
    }
    // Searched after sbatch is settled, because its folder is the first place to look.
    scheduler.squeue = FindProgram("squeue", scheduler.sbatch);
    scheduler.sacct = FindProgram("sacct", scheduler.sbatch);

    if (newSubmission) {
        const fs::path into = util::PathFromUtf8(AbsoluteFolder(o.into ? *o.into : "."));
        const fs::path target =
            cluster::NewSubmissionPath(into, util::FormatCompactStamp(util::NowLocal()));
        if (auto s = cluster::WriteSubmission(target, acquisitions, array); !s) {
            err << "nemacli cluster: " << s.error() << "\n";
            return 1;
        }
        Loaded l{target, acquisitions, {}};
        std::vector<int> all;
        for (int k = 1; k <= static_cast<int>(acquisitions.size()); ++k) {
            all.push_back(k);
        }
        const auto id = Submit(l, all, scheduler, err);
        if (!id) {
            // Nothing was submitted: no folder is left that looks like a submission.
            std::error_code ignored;
            fs::remove_all(target, ignored);
            return 1;
        }
        // The folder comes on the first line, where a script can pick it up for a later status or
        // collect.
        out << "submission: " << util::PathToUtf8(target) << "\n"
            << "job " << *id << ": " << all.size() << " tasks (array " << cluster::ArrayRanges(all)
            << ")\n";
        return o.wait ? Follow(l, all, *id, scheduler, o.joint, out, err) : 0;
    }

    auto loaded = Load(o.positional[0], err);
    if (!loaded) {
        return 1;
    }
    Loaded& l = *loaded;
    const int count = static_cast<int>(l.acquisitions.size());
    // Worked out once for all three remaining actions: status prints it, collect sorts by it and a
    // repeated submit chooses from it.
    const auto states = CurrentStates(l.folder, count, l.jobs, scheduler, err);

    if (action == "status") {
        PrintTable(l.acquisitions, states, cluster::ReadResults(l.folder, count), out);
        // Failed acquisitions do not change the exit status of status; a script that needs to know
        // uses collect, which returns 1 for them.
        return 0;
    }
    if (action == "collect") {
        int status = 0;
        for (int k = 1; k <= count; ++k) {
            const auto& s = states.at(k);
            if (s.state == cluster::TaskState::Failed) {
                status = 1;
                out << "failed: " << l.acquisitions[static_cast<size_t>(k - 1)] << ": " << s.reason
                    << "\n";
                // The end of the task's log goes below the failure, indented by four blanks to set
                // it apart from the "failed:" lines.
                for (const auto& line : cluster::LastLines(cluster::LogPath(l.folder, k), 5)) {
                    out << "    " << line << "\n";
                }
            } else if (s.state != cluster::TaskState::Done) {
                // Waiting and running acquisitions are merely listed. They do not count as
                // failures, so collecting early still gives 0 if nothing else went wrong.
                out << cluster::StateName(s.state) << ": "
                    << l.acquisitions[static_cast<size_t>(k - 1)] << "\n";
            }
        }
        // The time stamp in the default name lets a later collect write a new report beside the
        // earlier one.
        const std::string name =
            o.joint ? *o.joint : "joint" + util::FormatCompactStamp(util::NowLocal());
        if (WriteJoint(l.folder, l.acquisitions, states, name, out, err) != 0) {
            status = 1;
        }
        return status;
    }

    // Submitting a submission again: only what failed or never ran.
    const std::vector<int> again = cluster::ChooseResubmit(states);
    if (again.empty()) {
        out << "submission: " << util::PathToUtf8(l.folder) << "\n"
            << "nothing to submit again: no acquisition failed\n";
        return 0;
    }
    // Old results must go before the job is submitted. A result file wins over the queue, so a
    // leftover failure would be shown for a task that is waiting again, and Follow would take the
    // task as ended at once. Removing them after the submission could delete the new result of a
    // quick task.
    for (int k : again) {
        std::error_code ignored;
        fs::remove(cluster::ResultPath(l.folder, k), ignored);
    }
    const auto id = Submit(l, again, scheduler, err);
    if (!id) {
        return 1;
    }
    out << "submission: " << util::PathToUtf8(l.folder) << "\n"
        << "job " << *id << ": " << again.size() << " tasks (array " << cluster::ArrayRanges(again)
        << ")\n";
    // Follow waits for the repeated tasks alone, but its table and exit status cover the whole
    // submission.
    return o.wait ? Follow(l, again, *id, scheduler, o.joint, out, err) : 0;
}

#else

// The command exists on Windows as well, so that calling it gives this explanation and not an
// unknown command.
int RunCluster(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "nemacli cluster: not available on Windows (the cluster's nodes run Linux)\n";
    return 1;
}

#endif

// The help joins the short usage with the detailed text, while Usage() prints the short part alone
// after an error. An option added to RunCluster needs an entry in both.
const CommandRegistrar registrar(Command{
    "cluster", "reprocess many acquisitions as a Slurm job array",
    std::string(kUsage) +
        "\n"
        "submit   writes a submission folder submission_<yyyymmdd_hhmmss> (in DIR, default\n"
        "         the current folder), names it on the first line and submits one array\n"
        "         task per acquisition with sbatch; each task runs nemacli reprocess (and\n"
        "         with --report nemacli report) on its acquisition. The folder holds\n"
        "         acquisitions.txt, array.sh, jobs.txt, logs/ and results/. The\n"
        "         acquisitions and nemacli must lie where every node sees them.\n"
        "  --partition P  --time HH:MM:SS  --cpus N   the array's partition, time limit and\n"
        "                 cores per task\n"
        "  --training FROM  as for nemacli reprocess\n"
        "  --wait         follow the array until every task ended and print a table;\n"
        "                 exit 1 when any acquisition failed\n"
        "  --joint NAME   with --wait: the joint report NAME.csv of the finished ones in the\n"
        "                 submission folder\n"
        "  --sbatch PATH  the sbatch to use (squeue and sacct beside it or on PATH)\n"
        "submit SUBMISSION  submits again only the acquisitions that failed or never ran\n"
        "status   pending, running, done or failed per acquisition\n"
        "collect  the joint report of the finished acquisitions (--joint NAME) and each\n"
        "         failed one with the last lines of its log; exit 1 when any failed\n"
        "Without Slurm, nemacli reprocess --jobs N spreads the work over one machine.\n",
    RunCluster});

} // namespace
} // namespace nd::cli
