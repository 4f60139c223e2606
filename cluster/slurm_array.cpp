/*
 * Reprocesses many acquisitions as one SLURM job array. WriteSubmission lays out a folder with the
 * list of acquisitions and a shell script, in which task N takes line N of the list and leaves a
 * result file. Afterwards the state is rebuilt from text alone: ReadResults reads the result
 * files, ReadJobs the recorded job ids and ParseQueueListing the scheduler's output. MergeState
 * weighs these sources for one task, and ChooseResubmit picks the failed ones. The one-based list
 * line is the key that ties the list, results, logs and job ranges together, so the list must keep
 * its order.
 */
#include "cluster/slurm_array.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>
#include <set>
#include <system_error>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::cluster {

namespace fs = std::filesystem;

namespace {

// Empty text counts as no number. The cast is needed because std::isdigit is undefined for
// negative char values, which bytes above 127 can be.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Nine digits at most: 999999999 fits even a 32-bit long, so from_chars cannot overflow and its
// result needs no check. Signs, spaces and decimal points are refused by AllDigits.
std::optional<long> ToNumber(std::string_view text) {
    if (!AllDigits(text) || text.size() > 9) {
        return std::nullopt;
    }
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

// The comma tests rule out empty names in the list, so "long,short" passes while ",long" and
// "long,,short" do not.
util::Status CheckPartition(const std::string& partition) {
    // Names as the scheduler's configuration allows them, several separated by commas. Only
    // these reach the script's #SBATCH lines, which the scheduler reads before any shell.
    const bool allowed = !partition.empty() && partition.size() <= 200 &&
                         partition.front() != ',' && partition.back() != ',' &&
                         partition.find(",,") == std::string::npos &&
                         std::all_of(partition.begin(), partition.end(), [](char c) {
                             return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
                                    c == '-' || c == '.' || c == ',';
                         });
    if (!allowed) {
        return util::MakeError("--partition \"" + partition +
                               "\": a partition name holds letters, digits, \"_\", \"-\" and "
                               "\".\" (several separated by \",\")");
    }
    return util::Status::Ok();
}

util::Status CheckTime(const std::string& time) {
    const auto bad = [&](const std::string& why) {
        return util::MakeError("--time \"" + time + "\": " + why);
    };
    const auto first = time.find(':');
    // Without a first colon, second becomes npos as well, so the next test covers none and one
    // colon together. Its other half refuses a third colon.
    const auto second = first == std::string::npos ? first : time.find(':', first + 1);
    if (second == std::string::npos || time.find(':', second + 1) != std::string::npos) {
        return bad("give the time limit as HH:MM:SS");
    }
    const std::string_view text(time);
    const auto hours = ToNumber(text.substr(0, first));
    const auto minutes = ToNumber(text.substr(first + 1, second - first - 1));
    const auto seconds = ToNumber(text.substr(second + 1));
    // In "12:30:00" the colons stand at 2 and 5 of 8 characters, so both differences are 3, which
    // means two digits each for minutes and seconds. Hours may have one to four digits.
    if (!hours || !minutes || !seconds || second - first != 3 || time.size() - second != 3 ||
        first > 4) {
        return bad("give the time limit as HH:MM:SS");
    }
    if (*minutes > 59 || *seconds > 59) {
        return bad("minutes and seconds go up to 59");
    }
    if (*hours == 0 && *minutes == 0 && *seconds == 0) {
        return bad("a time limit of zero leaves no time to run");
    }
    return util::Status::Ok();
}

// The range test comes before the cast, so the value is known to fit an int.
util::Expected<int> ParseCpus(const std::string& text) {
    const auto value = ToNumber(text);
    if (!value || *value < 1 || *value > 4096) {
        return util::MakeError("--cpus \"" + text + "\": give a whole number from 1 to 4096");
    }
    return static_cast<int>(*value);
}

// Inside single quotes the shell gives no character a meaning except the closing quote. A quote in
// the text therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Empty text gives '', which is still one argument.
std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

// Builds the script line by line. Partition and time go into the #SBATCH lines without quotes, so
// they must have passed CheckPartition and CheckTime before; the nemacli path and the training
// path are quoted here.
std::string ArrayScript(const ArrayOptions& options) {
    // LF line ends: sh reads it.
    std::string s;
    const auto line = [&](std::string_view text) {
        s.append(text);
        s += '\n';
    };
    line("#!/bin/sh");
    // sbatch stops looking for #SBATCH lines at the first command, so all of them must stand above
    // the cd.
    line("#SBATCH --job-name=nemacli-reprocess");
    // %a is replaced by the array index, which gives the name LogPath builds. The path is relative
    // to the submission folder.
    line("#SBATCH --output=logs/task_%a.log");
    line("#SBATCH --cpus-per-task=" + std::to_string(options.cpus));
    // An empty option leaves its line out, and the cluster's default applies.
    if (!options.partition.empty()) {
        line("#SBATCH --partition=" + options.partition);
    }
    if (!options.time.empty()) {
        line("#SBATCH --time=" + options.time);
    }
    line("# One task of the array: reprocesses the acquisition on line SLURM_ARRAY_TASK_ID of");
    line("# acquisitions.txt and writes results/task_N.txt whole when it ends. The names stay");
    line("# in that file and every text here is quoted, so no name is ever read as shell code.");
    line("# sbatch was run in the submission folder.");
    // The :? form ends the script when the variable is unset or empty, so a run outside the
    // scheduler does not go on in the wrong folder. The relative paths below depend on this cd.
    line("cd \"${SLURM_SUBMIT_DIR:?}\" || exit 1");
    line("task=\"${SLURM_ARRAY_TASK_ID:?}\"");
    line("nemacli=" + ShellQuote(options.nemacli));
    line("started=$(date +%s)");
    line("acq=$(sed -n \"${task}p\" acquisitions.txt)");
    // The task number is part of the name because tasks of one array may run at the same time in
    // this folder.
    line("errors=\"results/.task_${task}.err\"");
    line("state=ok");
    line("reason=");
    line("# Runs nemacli; on failure the reason is the last line it printed on stderr.");
    line("run() {");
    line("    \"$nemacli\" \"$@\" 2>\"$errors\"");
    // Must follow the nemacli call directly, since the next command would overwrite $?.
    line("    status=$?");
    // stderr was diverted into the file, so it is passed on here to reach the task's log as well.
    line("    cat \"$errors\" >&2");
    line("    if [ \"$status\" -ne 0 ]; then");
    line("        state=failed");
    line("        reason=$(tail -n 1 \"$errors\")");
    // A program that fails without printing anything still gets a reason naming its first argument
    // and status.
    line("        [ -n \"$reason\" ] || reason=\"nemacli $1 ended with status $status\"");
    line("    fi");
    // Hands the status on, because the && between reprocess and report depends on it.
    line("    return \"$status\"");
    line("}");
    std::string reprocess = "run reprocess";
    if (options.training) {
        reprocess += " --training " + ShellQuote(*options.training);
    }
    // The listed names are absolute paths, which never start with "-".
    reprocess += " \"$acq\"";
    line("case \"$acq\" in");
    line("/*)");
    line("    printf 'task %s: %s\\n' \"$task\" \"$acq\"");
    if (options.report) {
        // The report runs only after a successful reprocess, so a failure keeps the reprocess
        // error as its reason.
        line("    " + reprocess + " && run report \"$acq\"");
    } else {
        line("    " + reprocess);
    }
    line("    ;;");
    line("*)");
    line("    state=failed");
    line("    reason=\"line $task of acquisitions.txt is no absolute path\"");
    line("    ;;");
    line("esac");
    line("rm -f \"$errors\"");
    // Writes the four keys that ParseResult reads, first into a hidden file. The && lets mv run
    // only after a complete write, and the move within one folder puts the result in place in one
    // step, so ReadResults does not meet half a file.
    line("printf 'acquisition %s\\nstate %s\\nreason %s\\nseconds %s\\n' \"$acq\" \"$state\" "
         "\"$reason\" \"$(($(date +%s) - started))\" >\"results/.task_${task}.tmp\" &&");
    line("    mv -f \"results/.task_${task}.tmp\" \"results/task_${task}.txt\"");
    // The last command sets the script's exit status, so the scheduler too records a failed task
    // as failed.
    line("[ \"$state\" = ok ]");
    return s;
}

// FormatList gives each acquisition one line. A name with a line end would take two, and every
// task after it would work on the wrong acquisition.
util::Status CheckListable(const std::string& acquisition) {
    if (acquisition.find_first_of("\r\n") != std::string::npos) {
        return util::MakeError("\"" + acquisition +
                               "\": a name holding a line end cannot be listed for the cluster");
    }
    if (acquisition.empty() || acquisition.front() != '/') {
        return util::MakeError("\"" + acquisition + "\": the list takes absolute paths");
    }
    return util::Status::Ok();
}

std::string FormatList(const std::vector<std::string>& acquisitions) {
    std::string text;
    for (const auto& a : acquisitions) {
        text += a;
        text += '\n';
    }
    return text;
}

util::Expected<std::vector<std::string>> ReadList(const fs::path& submission) {
    const fs::path path = submission / kListFile;
    auto lines = util::ReadLines(path);
    if (!lines) {
        return util::MakeError(util::DescribeFileError(path, "cannot be read: " + lines.error()));
    }
    if (lines->empty()) {
        return util::MakeError(util::DescribeFileError(path, "lists no acquisition"));
    }
    // Lines are checked again after reading, so a blank or relative line is reported by number
    // instead of silently standing for a task. k + 1 matches the task number.
    for (size_t k = 0; k < lines->size(); ++k) {
        if (!CheckListable((*lines)[k])) {
            return util::MakeError(util::DescribeFileError(path, "line " + std::to_string(k + 1) +
                                                                     " is no absolute path"));
        }
    }
    return std::move(*lines);
}

// Gives the same four lines as the printf at the end of ArrayScript; a change to one needs the
// other and ParseResult changed too.
std::string FormatResult(const TaskResult& result) {
    return "acquisition " + result.acquisition + "\nstate " + (result.ok ? "ok" : "failed") +
           "\nreason " + result.reason + "\nseconds " + std::to_string(result.seconds) + "\n";
}

// Reads "key value" lines in any order. Unknown keys are skipped, a repeated key keeps its last
// value, and a missing reason is accepted, unlike the other three keys.
util::Expected<TaskResult> ParseResult(std::string_view text, const std::string& fileName) {
    TaskResult r;
    std::set<std::string> seen;
    for (const std::string& l : util::SplitLines(text)) {
        // Only the first space separates, so "acquisition /data/my run" keeps "/data/my run"
        // whole. A line without a space is all key with an empty value.
        const auto space = l.find(' ');
        const std::string key = l.substr(0, space);
        const std::string value = space == std::string::npos ? "" : l.substr(space + 1);
        if (key == "acquisition") {
            r.acquisition = value;
        } else if (key == "state") {
            if (value != "ok" && value != "failed") {
                return util::MakeError(fileName + ": state \"" + value +
                                       "\" is neither ok nor failed");
            }
            r.ok = value == "ok";
        } else if (key == "reason") {
            r.reason = value;
        } else if (key == "seconds") {
            const auto n = ToNumber(value);
            if (!n) {
                return util::MakeError(fileName + ": seconds \"" + value + "\" is no number");
            }
            r.seconds = *n;
        } else {
            continue;
        }
        // Reached only for known keys with accepted values, since the branch for other keys leaves
        // the round before this.
        seen.insert(key);
    }
    // Without this check a truncated file would pass with the default values of TaskResult for the
    // fields it lacks.
    for (const char* key : {"acquisition", "state", "seconds"}) {
        if (seen.count(key) == 0) {
            return util::MakeError(fileName + ": no " + key + " line");
        }
    }
    return r;
}

fs::path ResultPath(const fs::path& submission, int index) {
    return submission / kResultFolder / ("task_" + std::to_string(index) + ".txt");
}

fs::path LogPath(const fs::path& submission, int index) {
    return submission / kLogFolder / ("task_" + std::to_string(index) + ".log");
}

// A task without a result file gets no entry, which MergeState takes as a question for the
// scheduler. A file that exists but cannot be read or parsed does get an entry, with the error as
// its reason, so the two cases stay apart.
std::map<int, TaskResult> ReadResults(const fs::path& submission, int count) {
    std::map<int, TaskResult> results;
    for (int k = 1; k <= count; ++k) {
        const fs::path path = ResultPath(submission, k);
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            continue;
        }
        auto text = util::ReadFile(path);
        auto parsed = text ? ParseResult(*text, util::PathToUtf8(path))
                           : util::Expected<TaskResult>(util::MakeError(text.error()));
        if (parsed) {
            results[k] = std::move(*parsed);
        } else {
            TaskResult bad;
            bad.reason = "result file unreadable: " + parsed.error();
            results[k] = bad;
        }
    }
    return results;
}

// One line per job, such as "4711 1-3,7", in the form ReadJobs takes apart again.
std::string FormatJobs(const std::vector<SubmittedJob>& jobs) {
    std::string text;
    for (const auto& j : jobs) {
        text += j.id + " " + ArrayRanges(j.indices) + "\n";
    }
    return text;
}

util::Expected<std::vector<SubmittedJob>> ReadJobs(const fs::path& submission) {
    const fs::path path = submission / kJobsFile;
    std::error_code ec;
    // No jobs file means that no job has been recorded, which is an empty list and not an error.
    if (!fs::exists(path, ec)) {
        return std::vector<SubmittedJob>{};
    }
    auto lines = util::ReadLines(path);
    if (!lines) {
        return util::MakeError(util::DescribeFileError(path, "cannot be read: " + lines.error()));
    }
    std::vector<SubmittedJob> jobs;
    for (size_t k = 0; k < lines->size(); ++k) {
        const std::string& l = (*lines)[k];
        // Blank lines are passed over but still counted, so the line number in the message matches
        // the file.
        if (Trim(l).empty()) {
            continue;
        }
        const auto space = l.find(' ');
        const std::string id = l.substr(0, space);
        auto indices = space == std::string::npos
                           ? util::Expected<std::vector<int>>(util::MakeError("no indices"))
                           : ParseArrayRanges(l.substr(space + 1));
        if (!AllDigits(id) || !indices) {
            return util::MakeError(util::DescribeFileError(
                path, "line " + std::to_string(k + 1) + " is not \"<job id> <indices>\""));
        }
        jobs.push_back({id, std::move(*indices)});
    }
    return jobs;
}

// Sorts and drops duplicates first, because runs are found by comparing neighbours: 7,3,1,2,3
// becomes 1,2,3,7 and then "1-3,7". The caller's vector is left alone. An empty list gives empty
// text, which ParseArrayRanges refuses.
std::string ArrayRanges(const std::vector<int>& indices) {
    std::vector<int> sorted(indices);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string ranges;
    for (size_t k = 0; k < sorted.size();) {
        size_t end = k;
        // Extends the run while the next number is exactly one higher. For 1,2,3,7 it stops with
        // end at 2, and the next run starts at index 3.
        while (end + 1 < sorted.size() && sorted[end + 1] == sorted[end] + 1) {
            ++end;
        }
        if (!ranges.empty()) {
            ranges += ',';
        }
        ranges += std::to_string(sorted[k]);
        if (end > k) {
            ranges += "-" + std::to_string(sorted[end]);
        }
        k = end + 1;
    }
    return ranges;
}

// The reverse of ArrayRanges: "1-3,7" gives 1,2,3,7. Order and duplicates are kept as written, and
// one bad part refuses the whole text.
util::Expected<std::vector<int>> ParseArrayRanges(std::string_view ranges) {
    std::vector<int> indices;
    const auto bad = [&] { return util::MakeError("\"" + std::string(ranges) + "\" is no array"); };
    size_t start = 0;
    // The <= lets an empty last part be seen, so "1-3," and empty text are refused instead of
    // passing. After the last part comma equals the size, start goes one beyond it and the loop
    // ends.
    while (start <= ranges.size()) {
        const size_t comma = std::min(ranges.find(',', start), ranges.size());
        const std::string_view part = ranges.substr(start, comma - start);
        const size_t dash = part.find('-');
        const auto from = ToNumber(part.substr(0, dash));
        const auto to = dash == std::string_view::npos ? from : ToNumber(part.substr(dash + 1));
        // Numbers start at 1 like the list lines, and "5-3" is refused. The span limit stops a
        // range such as 1-999999999 from filling memory.
        if (!from || !to || *from < 1 || *to < *from || *to - *from > 1000000) {
            return bad();
        }
        for (long i = *from; i <= *to; ++i) {
            indices.push_back(static_cast<int>(i));
        }
        start = comma + 1;
    }
    return indices;
}

util::Expected<std::string> ParseSubmittedId(std::string_view output) {
    const std::string text = Trim(output);
    // With --parsable sbatch prints the id alone or "id;cluster", so "4711;main" gives 4711.
    // Without a semicolon the whole text is kept.
    const std::string id = text.substr(0, text.find(';'));
    if (!AllDigits(id)) {
        return util::MakeError("sbatch answered \"" + text + "\" where a job id belongs");
    }
    return id;
}

std::map<int, std::string> ParseQueueListing(std::string_view listing, const std::string& jobId) {
    std::map<int, std::string> states;
    // The underscore belongs to the prefix so that job 4711 does not also match lines of job
    // 47112.
    const std::string prefix = jobId + "_";
    for (const std::string& raw : util::SplitLines(listing)) {
        const std::string l = Trim(raw);
        if (l.rfind(prefix, 0) != 0) {
            continue;
        }
        const auto sep = l.find_first_of(" |", prefix.size());
        if (sep == std::string::npos) {
            continue;
        }
        // Between prefix and separator there must be a plain number. Job steps such as
        // "4711_3.batch" and grouped pending entries such as "4711_[5-9]" are passed over, so a
        // step's state does not replace its task's.
        const auto index = ToNumber(std::string_view(l).substr(prefix.size(), sep - prefix.size()));
        if (!index) {
            continue;
        }
        std::string state = Trim(std::string_view(l).substr(sep + 1));
        // sacct adds who cancelled ("CANCELLED by 0").
        state = state.substr(0, state.find(' '));
        if (!state.empty()) {
            states[static_cast<int>(*index)] = state;
        }
    }
    return states;
}

std::string_view StateName(TaskState state) {
    switch (state) {
    case TaskState::Pending:
        return "pending";
    case TaskState::Running:
        return "running";
    case TaskState::Done:
        return "done";
    case TaskState::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators; it keeps the function from ending without
    // a return.
    return "pending";
}

namespace {

// Maps the scheduler's word to a state, and empty text to nothing. Every word outside the two sets
// counts as ended and therefore Failed, COMPLETED included, because MergeState asks here only when
// the task left no result.
std::optional<TaskState> FromScheduler(const std::string& state) {
    static const std::set<std::string> pending = {"PENDING",      "CONFIGURING", "REQUEUED",
                                                  "REQUEUE_HOLD", "REQUEUE_FED", "RESV_DEL_HOLD"};
    static const std::set<std::string> running = {"RUNNING",  "COMPLETING", "SUSPENDED",
                                                  "STOPPED",  "SIGNALING",  "STAGE_OUT",
                                                  "RESIZING", "PREEMPTED"};
    if (pending.count(state) != 0) {
        return TaskState::Pending;
    }
    if (running.count(state) != 0) {
        return TaskState::Running;
    }
    if (state.empty()) {
        return std::nullopt;
    }
    return TaskState::Failed; // ended (COMPLETED, FAILED, TIMEOUT, CANCELLED...)
}

} // namespace

TaskStatus MergeState(const std::optional<std::string>& queueState,
                      const std::optional<std::string>& accountingState,
                      const std::optional<TaskResult>& result, bool submitted) {
    // A result outranks the scheduler, which may still list the task as COMPLETING after the file
    // was written.
    if (result) {
        return result->ok ? TaskStatus{TaskState::Done, {}}
                          : TaskStatus{TaskState::Failed, result->reason};
    }
    // The queue is asked before the accounting, and the first of the two that yields a state
    // decides. With RUNNING in the queue and FAILED in the accounting the task counts as running.
    for (const auto* known : {&queueState, &accountingState}) {
        if (!*known) {
            continue;
        }
        const auto state = FromScheduler(**known);
        if (state == TaskState::Pending || state == TaskState::Running) {
            return {*state, {}};
        }
        if (state == TaskState::Failed) {
            return {TaskState::Failed, "ended as " + **known + " without a result"};
        }
    }
    // Neither source knows the task. If it was submitted it has ended without a trace; otherwise
    // it is still waiting to be submitted.
    if (submitted) {
        return {TaskState::Failed, "left the queue without a result"};
    }
    return {TaskState::Pending, {}};
}

std::vector<int> ChooseResubmit(const std::map<int, TaskStatus>& states) {
    std::vector<int> indices;
    // The map is walked in key order, so the indices come out ascending and without duplicates.
    for (const auto& [index, status] : states) {
        if (status.state == TaskState::Failed) {
            indices.push_back(index);
        }
    }
    return indices;
}

fs::path NewSubmissionPath(const fs::path& parent, const std::string& stamp) {
    const std::string base = "submission_" + stamp;
    fs::path path = parent / base;
    std::error_code ec;
    // For a taken name the tries go on with _2, _3 and so on. The path is only found free at this
    // moment, not reserved.
    for (int k = 2; fs::exists(path, ec); ++k) {
        path = parent / (base + "_" + std::to_string(k));
    }
    return path;
}

util::Status WriteSubmission(const fs::path& target, const std::vector<std::string>& acquisitions,
                             const ArrayOptions& options) {
    // All names are checked before anything is created, so a refused name leaves no folder to
    // clean up.
    for (const auto& a : acquisitions) {
        if (auto s = CheckListable(a); !s) {
            return s;
        }
    }
    // The folder is built under a hidden name beside the target, so the final rename stays in the
    // same parent folder. The random number keeps two runs with the same target apart.
    const fs::path temp =
        target.parent_path() / ("." + util::PathToUtf8(target.filename()) + ".partial" +
                                std::to_string(std::random_device{}()));
    std::error_code ec;
    // Clears the partial folder and names the target in the message, not the hidden name. Removal
    // errors go to a separate code and do not hide the first cause.
    const auto fail = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return util::MakeError(util::DescribeFileError(target, why));
    };
    // create_directories returns false also when nothing new was made, so an already existing
    // partial folder counts as a failure too.
    if (!fs::create_directories(temp / kLogFolder, ec) ||
        !fs::create_directories(temp / kResultFolder, ec)) {
        return fail("cannot be made: " + ec.message());
    }
    if (auto s = util::WriteFileAtomic(temp / kListFile, FormatList(acquisitions)); !s) {
        return fail(s.error());
    }
    if (auto s = util::WriteFileAtomic(temp / kScriptFile, ArrayScript(options)); !s) {
        return fail(s.error());
    }
    // The submission appears under its final name only now, with list, script and both subfolders
    // complete.
    fs::rename(temp, target, ec);
    if (ec) {
        return fail("cannot be made: " + ec.message());
    }
    return util::Status::Ok();
}

std::vector<std::string> LastLines(const fs::path& path, size_t count) {
    auto lines = util::ReadLines(path);
    if (!lines) {
        return {};
    }
    if (lines->size() > count) {
        // The size test above guarantees more lines than count, so the iterator stays inside the
        // vector. Ten lines with a count of 3 lose the first seven.
        lines->erase(lines->begin(), lines->end() - static_cast<long>(count));
    }
    return std::move(*lines);
}

// Finds the deepest folder that holds all paths and gives each name relative to it. For /data/a/1
// and /data/b/2 the folder starts as /data/a; the second path is "../b/2" from there, so it moves
// up to /data, and the names become a/1 and b/2.
CommonFolder SplitCommonFolder(const std::vector<std::string>& absolutePaths) {
    CommonFolder common;
    if (absolutePaths.empty()) {
        return common;
    }
    fs::path folder = util::PathFromUtf8(absolutePaths.front()).parent_path();
    for (const auto& p : absolutePaths) {
        const fs::path path = util::PathFromUtf8(p);
        while (!folder.empty()) {
            const auto rel = path.lexically_relative(folder);
            if (!rel.empty() && *rel.begin() != "..") {
                break;
            }
            // The root is its own parent, so without this stop the loop would not end for a path
            // that does not lie below it.
            if (folder == folder.root_path()) {
                break;
            }
            folder = folder.parent_path();
        }
    }
    common.folder = util::PathToUtf8(folder);
    // Needs a second pass, since a later path may still move the folder up and change the names of
    // earlier ones.
    for (const auto& p : absolutePaths) {
        common.names.push_back(util::PathToUtf8(util::PathFromUtf8(p).lexically_relative(folder)));
    }
    return common;
}

} // namespace nd::cluster
