// nemacli reprocess: the workbench's reprocessing and track rebuild without a screen, for
// labs that reprocess whole projects from scripts or spread the work over a cluster.
// Several acquisitions run at a time, each on a thread of its own and in its own folders;
// the frames are converted and detected in this process (no batch file, which only a
// screen would show), unless --batch asks for the workbench's batch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/command.h"
#include "cli/track_args.h"
#include "platform/plain_services.h"
#include "tracking/training_fit.h"
#include "util/expected.h"
#include "util/paths.h"
#include "workbench/core/headless_reprocess.h"
#include "workbench/core/recovery.h"
#include "workbench/core/reprocess_batch.h"

namespace nd::cli {

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: nemacli reprocess ACQ... [--jobs N] [--report] [--joint NAME] [--training FROM]\n"
    "                         [--microbeam] [--round] [--batch] [--tools DIR]\n";

// Upper limit for --jobs and for the default taken from the machine. ParseJobs refuses a larger
// number, while DefaultJobs quietly lowers it, so a machine with 384 cores runs 256 at a time.
constexpr int kMostJobs = 256;

struct Settings {
    workbench::HeadlessReprocessOptions options;
    std::vector<std::string> folders;
    // 0 stands for "not given". ParseJobs refuses 0, so the value can't come from the command
    // line, and ParseArguments replaces it with DefaultJobs before any thread is started.
    int jobs = 0;
    bool report = false;
    std::optional<std::string> joint;
};

// One acquisition's end, as the table shows it.
struct Outcome {
    // Place of the acquisition in Settings::folders. Acquisitions end in no fixed order, so this
    // number names the work sub-folder, gives the "[2/5]" of the printed line and lets Reprocess
    // sort the table back into the order given.
    size_t index = 0;
    std::string folder;
    bool ok = false;
    std::string reason;  // when failed
    std::string summary; // the line's text when ok
    int frames = 0;
    int tracks = 0;
    double seconds = 0;
    std::string messages; // what the tools' steps said
};

int DefaultJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the number of cores is not known; one job still gets the
    // work done.
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMostJobs));
}

// --jobs takes a whole number from 1 to kMostJobs; anything else is refused by name.
util::Expected<int> ParseJobs(const std::string& text) {
    // Digits alone are let through, so a sign, a space or a decimal point is refused. The limit of
    // four characters keeps std::stoi from overflowing: "9999" converts and then fails the range
    // test, "99999999999" never reaches the conversion.
    const bool digits = !text.empty() && text.size() <= 4 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const int n = digits ? std::stoi(text) : 0;
    if (!digits || n < 1 || n > kMostJobs) {
        return util::MakeError("--jobs \"" + text +
                               "\" is not a number of acquisitions at a time from 1 to " +
                               std::to_string(kMostJobs));
    }
    return n;
}

bool IsTerminal(const std::ostream& stream) {
    // The stream is compared by address, because a std::ostream can't tell what it writes to. Only
    // std::cerr is known to stand on the descriptor asked about below; with any other stream, such
    // as a string stream, the answer is no and Reprocess draws no bar.
    if (&stream != &std::cerr)
        return false;
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

std::string Absolute(const std::string& folder) {
    std::error_code ec;
    const auto path = fs::absolute(util::PathFromUtf8(folder), ec);
    // When the absolute path can't be had, the text as given is normalized instead.
    // lexically_normal works on the text alone: "proj/x/../acq" becomes "proj/acq" without looking
    // at the disk, and a slash at the end stays, which ParentOf and NameOf have to allow for.
    return util::PathToUtf8((ec ? util::PathFromUtf8(folder) : path).lexically_normal());
}

// The project folder of an acquisition. With /data as current folder both "proj/acq" and
// "proj/acq/" give /data/proj, so ParseArguments can compare the results as plain text for
// --joint.
std::string ParentOf(const std::string& folder) {
    auto path = util::PathFromUtf8(Absolute(folder));
    if (!path.has_filename())
        path = path.parent_path(); // "proj/acq/" names acq
    return util::PathToUtf8(path.parent_path());
}

// The acquisition's own folder name, "acq" for "proj/acq/". Without the step up, a path that ends
// in a slash would give an empty name. The joint report takes these names beside the folder from
// ParentOf.
std::string NameOf(const std::string& folder) {
    auto path = util::PathFromUtf8(Absolute(folder));
    if (!path.has_filename())
        path = path.parent_path();
    return util::PathToUtf8(path.filename());
}

// The first line a command printed, without its line end.
std::string FirstLine(const std::string& text) {
    // Without a line end find returns npos and substr then gives the whole text; an empty text
    // stays empty.
    return text.substr(0, text.find('\n'));
}

// Runs one acquisition; never throws.
Outcome RunOne(size_t index, const std::string& folder, workbench::HeadlessReprocessOptions options,
               const fs::path& work, std::atomic<long>& framesDone) {
    Outcome o;
    o.index = index;
    o.folder = folder;
    const auto start = std::chrono::steady_clock::now();
    std::ostringstream messages;
    // Frames of this acquisition already added to framesDone. All workers add to that one total,
    // so each must know its own share.
    int counted = 0;
    try {
        if (!fs::is_directory(util::PathFromUtf8(folder))) {
            o.reason = "no such folder";
        } else {
            // options is a copy made for this call, so the folder, the stream and the callback set
            // here stay out of the other threads' way. The sub-folder is named by index and not by
            // acquisition, since two projects may each hold an acquisition of the same name.
            options.workFolder = util::PathToUtf8(work / std::to_string(index));
            options.messages = &messages;
            options.onFrame = [&](int done, int) {
                // done is a running count, so only the growth since the last call is added: calls
                // with 10 and then 25 add 10 and then 15. Adding done itself would count the early
                // frames again and again.
                framesDone += done - counted;
                counted = done;
            };
            auto result = workbench::ReprocessHeadless(folder, options);
            if (!result) {
                o.reason = result.error();
            } else {
                o.ok = true;
                o.frames = result->frames;
                o.tracks = result->tracks;
                std::ostringstream line;
                line << result->frames << " frames";
                // The microbeam run shows no tracks and rows, only its bad frames, if there are
                // any. The other line reads, for example, "301 frames, 12 tracks, 2890 rows,
                // frames taken out 7".
                if (options.microbeam) {
                    line << (result->badFrames.empty() ? "" : ", bad frames " + result->badFrames);
                } else {
                    line << ", " << result->tracks << " tracks, " << result->rows << " rows";
                    if (!result->takenOut.empty())
                        line << ", frames taken out " << result->takenOut;
                }
                o.summary = line.str();
                // Brings this acquisition's share up to its full frame count. If the callback got
                // to 290 of 301 frames, 11 are added here; if it was not called, all 301.
                framesDone += o.frames - counted; // the batch reports no frames on the way
                if (!options.microbeam) {
                    // A training made on other animals still gives figures; say so.
                    auto fit = tracking::AssessTrainingFit(folder);
                    if (fit && !fit->warning.empty())
                        messages << "warning: " << fit->warning << "\n";
                }
                if (result->framesAbove300)
                    messages << "frames above 300 are not reprocessed\n";
            }
        }
    } catch (const std::exception& e) {
        // ok may already be true here, since the summary and the fit are worked out after it is
        // set. Without the reset an exception from those steps would be shown as a success.
        o.ok = false;
        o.reason = e.what();
    }
    // Taken after the try block, so that what the steps said before a failure reaches the user as
    // well.
    o.messages = messages.str();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// Frames 0-300 an acquisition holds, for the progress bar's whole.
int FramesOf(const std::string& folder) {
    const std::string stem = workbench::FrameStemOf(folder);
    // A folder without a frame stem counts as 0, so a wrong folder adds nothing to the bar's
    // total; RunOne reports it later.
    return stem.empty() ? 0 : static_cast<int>(workbench::ExistingFrames(folder, stem).count());
}

// "[#####.....]  120/300 frames, 0:42 left" on one line that is redrawn.
class ProgressBar {
public:
    // The total is at least 1, because draw divides by it and the folders may hold no frames at
    // all. The stream is kept by reference and must outlive the bar.
    ProgressBar(std::ostream& err, long total) : err_(err), total_(std::max(1L, total)) {}

    void draw(long done, double elapsedSeconds) {
        // A count above the total would make filled larger than width, and the negative rest would
        // turn into a huge size_t for the row of dots.
        done = std::min(done, total_);
        const int width = 30;
        // Multiplied before it is divided, because done / total_ in whole numbers would be 0 until
        // the end: 30 * 120 / 300 gives 12 of 30 marks.
        const int filled = static_cast<int>(width * done / total_);
        std::ostringstream line;
        line << "[" << std::string(static_cast<size_t>(filled), '#')
             << std::string(static_cast<size_t>(width - filled), '.') << "] " << done << "/"
             << total_ << " frames";
        if (done > 0 && done < total_) {
            // Assumes the remaining frames take as long as the ones done: 120 of 300 frames after
            // 28 seconds leave 28 * 180 / 120 = 42 seconds, shown as 0:42. The 0.5 rounds to the
            // nearest second. With done at 0 there is nothing to divide by, so no time is shown.
            const long left = static_cast<long>(elapsedSeconds * (total_ - done) / done + 0.5);
            line << ", " << left / 60 << ":" << std::setw(2) << std::setfill('0') << left % 60
                 << " left";
        }
        std::string text = line.str();
        // A carriage return moves the cursor back but erases nothing, so a shorter text is padded
        // with spaces over the rest of the old one. The length kept for the next call is the one
        // before padding; otherwise the line could never get shorter again.
        const size_t shown = text.size();
        if (text.size() < drawn_)
            text += std::string(drawn_ - text.size(), ' ');
        err_ << "\r" << text << std::flush;
        drawn_ = shown;
    }

    // Clears the bar so that a whole line can be printed in its place.
    void clear() {
        // Nothing stands on the line before the first draw or after an earlier clear, so calling
        // this twice in a row does no harm.
        if (drawn_ == 0)
            return;
        err_ << "\r" << std::string(drawn_, ' ') << "\r" << std::flush;
        drawn_ = 0;
    }

private:
    std::ostream& err_;
    long total_;
    size_t drawn_ = 0;
};

// Fills s and checks what can be checked before any work starts, as a mistake found at the end
// could cost hours of computing. On false the reason has already been written to err, so the
// caller only has to return its exit status.
bool ParseArguments(const std::vector<std::string>& args, Settings& s, std::ostream& err) {
    std::optional<std::string> tools;
    const auto fail = [&](const std::string& reason) {
        err << "nemacli reprocess: " << reason << "\n" << kUsage;
        return false;
    };
    s.options.inProcess = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--microbeam") {
            s.options.microbeam = true;
        } else if (a == "--round") {
            s.options.roundedOrganism = true;
        } else if (a == "--batch") {
            s.options.inProcess = false;
        } else if (a == "--report") {
            s.report = true;
        } else if (a == "--training" || a == "--tools" || a == "--jobs" || a == "--joint") {
            // A following word that starts with "--" counts as a missing value, so "--jobs
            // --report" is refused with "needs a number" instead of swallowing the second option.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                return fail("option " + a +
                            (a == "--jobs"    ? " needs a number"
                             : a == "--joint" ? " needs a report name"
                                              : " needs a folder"));
            }
            const std::string& value = args[++i];
            if (a == "--jobs") {
                auto jobs = ParseJobs(value);
                if (!jobs)
                    return fail(jobs.error());
                s.jobs = *jobs;
            } else if (a == "--joint") {
                // The name becomes a file name, so anything that could lead to another folder or
                // drive is refused, on every platform alike.
                if (value.empty() || value.find_first_of("/\\:") != std::string::npos)
                    return fail("--joint \"" + value + "\" is not a report name (no folders)");
                s.joint = value;
            } else {
                (a == "--training" ? s.options.trainingFrom : tools) = value;
            }
        } else if (a.rfind("--", 0) == 0) {
            // Only words with two dashes are taken for options. "-x" goes on as a folder name and
            // fails later, in RunOne, if there is no such folder.
            return fail("unknown option " + a);
        } else {
            s.folders.push_back(a);
        }
    }
    if (s.folders.empty())
        return fail("no acquisition folder given");
    for (const auto& f : s.folders) {
        // This is a warning only; the acquisition is still reprocessed.
        if (const std::string notice = workbench::CutOffNotice(f); !notice.empty()) {
            err << "nemacli reprocess: warning: " << notice << "\n";
        }
    }
    // Two runs over one folder at a time would write the same files.
    std::vector<std::string> seen;
    for (const auto& f : s.folders) {
        std::error_code ec;
        // weakly_canonical follows links and accepts a path whose last parts don't exist, so a
        // folder and a link to it get the same key. If it fails, the normalized absolute text is
        // compared instead.
        auto same = fs::weakly_canonical(util::PathFromUtf8(Absolute(f)), ec);
        const std::string key = util::PathToUtf8(ec ? util::PathFromUtf8(Absolute(f)) : same);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return fail(f + " is given twice");
        seen.push_back(key);
    }
    if (s.joint) {
        // The joint report names acquisitions of one project folder.
        const std::string project = ParentOf(s.folders.front());
        for (const auto& f : s.folders) {
            if (ParentOf(f) != project) {
                return fail("--joint needs acquisitions of one project folder; " + f +
                            " is not in " + project);
            }
        }
    }
    // The check is given the command's name and err, so nothing more is printed here and the usage
    // text is left out.
    if (s.options.trainingFrom &&
        !CheckAcquisitionFolder("reprocess", *s.options.trainingFrom, err)) {
        return false;
    }
    s.options.installFolder = tools ? *tools : platform::ProgramFolder();
    if (s.jobs == 0)
        s.jobs = DefaultJobs();
    return true;
}

// Prints the outcomes in the order they come, so the caller sorts them first. The first column is
// as wide as the longest folder or its own heading, whichever is longer.
void PrintTable(const std::vector<Outcome>& outcomes, std::ostream& out) {
    size_t width = std::string("acquisition").size();
    for (const auto& o : outcomes)
        width = std::max(width, o.folder.size());
    out << "\n"
        << std::left << std::setw(static_cast<int>(width)) << "acquisition" << std::right
        << std::setw(8) << "frames" << std::setw(8) << "tracks" << std::setw(9) << "seconds"
        << "  result\n";
    for (const auto& o : outcomes) {
        out << std::left << std::setw(static_cast<int>(width)) << o.folder << std::right
            << std::setw(8) << o.frames << std::setw(8) << o.tracks << std::setw(9) << std::fixed
            << std::setprecision(1) << o.seconds << "  "
            << (o.ok ? std::string("ok") : "failed: " + o.reason) << "\n";
    }
    // setw is used up by each value, but std::fixed stays on the stream and would change how later
    // numbers on out are printed.
    out.unsetf(std::ios::floatfield);
}

// Worker threads run the acquisitions and hand each Outcome over through finished. This thread
// alone prints, draws the bar and runs the report commands, so output lines can't mix and the
// streams need no lock.
int Reprocess(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Settings s;
    if (!ParseArguments(args, s, err))
        return 1;

    // The batches and their progress files go to a folder of this run's own, one
    // sub-folder per acquisition.
    const auto work =
        fs::temp_directory_path() / ("nemacli_reprocess_" + std::to_string(std::random_device{}()));
    const bool terminal = IsTerminal(err);
    // The folders are searched for frames only when a bar will be drawn, since nothing else uses
    // the total.
    long totalFrames = 0;
    if (terminal) {
        for (const auto& f : s.folders)
            totalFrames += FramesOf(f);
    }

    std::atomic<size_t> next{0};
    std::atomic<long> framesDone{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<Outcome> finished; // handed from the workers to this thread
    const auto worker = [&] {
        // next++ hands every worker a different index without a lock. With three folders and two
        // workers the indexes 0, 1 and 2 are worked on, and each worker stops at the first index
        // past the end.
        for (size_t k = next++; k < s.folders.size(); k = next++) {
            // Runs outside the lock; inside it the acquisitions would go one after another. The
            // lock covers no more than the hand-over.
            Outcome o = RunOne(k, s.folders[k], s.options, work, framesDone);
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(std::move(o));
            ended.notify_one();
        }
    };
    // More threads than folders would find nothing to do: 8 jobs with 3 folders start 3 threads.
    const size_t threads = std::min(static_cast<size_t>(s.jobs), s.folders.size());
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    const Command* report = s.report ? FindCommand("report") : nullptr;
    ProgressBar bar(err, totalFrames);
    const auto start = std::chrono::steady_clock::now();
    std::vector<Outcome> outcomes;
    if (terminal)
        bar.draw(0, 0);
    // RunOne returns an Outcome for a failed acquisition too, so the count always reaches the
    // number of folders and the loop ends.
    while (outcomes.size() < s.folders.size()) {
        std::vector<Outcome> batch;
        {
            // The condition is tested before waiting, so an outcome handed over while this thread
            // was printing is not missed. After a timeout batch is simply empty. The swap empties
            // finished under the lock, and the slow printing and reporting below happen after it
            // is released.
            std::unique_lock<std::mutex> lock(mutex);
            // The bar is redrawn a few times a second while frames go by.
            ended.wait_for(lock, std::chrono::milliseconds(terminal ? 200 : 60000),
                           [&] { return !finished.empty(); });
            batch.swap(finished);
        }
        for (Outcome& o : batch) {
            if (terminal)
                bar.clear();
            // Reports are written one at a time on this thread while the workers carry on. A
            // failed report turns the whole acquisition into a failed one, which also keeps it out
            // of the joint report.
            if (o.ok && report) {
                // The report as nemacli report writes it: its default name holds the
                // acquisition's, so reports ending in one second stay apart.
                std::ostringstream reportOut, reportErr;
                const int status = report->run({o.folder}, reportOut, reportErr);
                if (status != 0) {
                    o.ok = false;
                    std::string why = FirstLine(reportErr.str());
                    // Cuts off the 16 characters of the command's own prefix, so "nemacli report:
                    // no tracks" is shown as "report: no tracks".
                    if (why.rfind("nemacli report: ", 0) == 0)
                        why.erase(0, 16);
                    o.reason = "report: " + why;
                } else {
                    o.summary += ", report " + FirstLine(reportOut.str());
                }
            }
            out << "[" << (o.index + 1) << "/" << s.folders.size() << "] " << o.folder << ": "
                << (o.ok ? o.summary : "failed: " + o.reason) << "\n"
                << std::flush;
            // Each line of the messages gets the folder in front, since several acquisitions write
            // to the same stream.
            std::istringstream messages(o.messages);
            for (std::string line; std::getline(messages, line);)
                err << "nemacli reprocess: " << o.folder << ": " << line << "\n";
            // The reason on the error stream too, where a script or a cluster task that
            // keeps only its last error line finds it.
            if (!o.ok)
                err << "nemacli reprocess: " << o.folder << ": " << o.reason << "\n";
            // o is moved from here, so this has to stay its last use.
            outcomes.push_back(std::move(o));
        }
        if (terminal && outcomes.size() < s.folders.size()) {
            bar.draw(
                framesDone.load(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // All outcomes are in, so the workers have no acquisition left and end at once. Joining comes
    // before the work folder is removed, and a std::thread destroyed unjoined would end the
    // program.
    for (auto& t : pool)
        t.join();
    if (terminal)
        bar.clear();
    std::error_code ec;
    // With an error code instead of an exception, leftovers in the temporary folder don't turn a
    // finished run into a failed one.
    fs::remove_all(work, ec);

    std::sort(outcomes.begin(), outcomes.end(),
              [](const Outcome& a, const Outcome& b) { return a.index < b.index; });
    PrintTable(outcomes, out);

    bool anyFailed = false;
    std::vector<std::string> names;
    for (const auto& o : outcomes) {
        anyFailed |= !o.ok;
        if (o.ok)
            names.push_back(NameOf(o.folder));
    }
    if (s.joint) {
        // Fewer than two finished acquisitions make the run fail, as the report asked for can't be
        // written; with two given and one failed, this message comes on top of that failure.
        if (names.size() < 2) {
            err << "nemacli reprocess: no joint report: it needs two finished acquisitions, "
                << names.size() << " finished\n";
            anyFailed = true;
        } else if (const Command* joint = FindCommand("joint")) {
            // The arguments are the project folder, the names and the report name, such as
            // /data/proj a1 a2 --name all. The first folder's parent serves for all, because
            // ParseArguments has checked that they share it.
            std::vector<std::string> jointArgs{ParentOf(s.folders.front())};
            jointArgs.insert(jointArgs.end(), names.begin(), names.end());
            jointArgs.insert(jointArgs.end(), {"--name", *s.joint});
            std::ostringstream jointOut;
            // Errors go straight to err, while the normal output is caught so that only its first
            // line is shown.
            if (joint->run(jointArgs, jointOut, err) != 0) {
                anyFailed = true;
            } else {
                out << "joint report " << FirstLine(jointOut.str()) << "\n";
            }
        }
    }
    return anyFailed ? 1 : 0;
}

// Built during static initialization. kUsage is a constant character array and therefore ready by
// then, whatever the order of the objects.
const CommandRegistrar reprocessCommand{Command{
    "reprocess", "run detection again over recorded frames and rebuild the tracks",
    std::string(kUsage) +
        "\n"
        "For each acquisition: converts and detects frames 0 to 300 again, with the\n"
        "code of picdec and blobscan run in this process, and rebuilds worm_trails.csv from\n"
        "the new detections (bad frames leave the sequence without a question). The old\n"
        "xy_worms.bin and worm_trails.csv are kept as .bak copies. Several acquisitions run\n"
        "at a time, each in its own folders.\n"
        "  --jobs N         acquisitions at a time, 1 to 256 (default: the number of cores)\n"
        "  --report         write each acquisition's report as it finishes (as nemacli\n"
        "                   report ACQ does)\n"
        "  --joint NAME     at the end, the joint report NAME.csv of the acquisitions that\n"
        "                   finished (as nemacli joint does); they must share a project folder\n"
        "  --training FROM  mass reprocessing: FROM's training.dat and descriptor.dat are\n"
        "                   copied into every acquisition and its detector options used\n"
        "  --microbeam      the microbeam batch (blocks of ten frames through beamgrid)\n"
        "  --round          detect rounded organisms with pulsemark's code instead\n"
        "  --batch          write and run the workbench's batch with the programs picdec and\n"
        "                   blobscan (pulsemark) instead of working in process\n"
        "  --tools DIR      folder of the image tools (default: the folder of nemacli)\n"
        "Prints one line per acquisition as it ends (a progress bar on a terminal) and a\n"
        "table at the end; exits 1 when any of them failed. Finished ones are kept.\n",
    Reprocess}};

} // namespace
} // namespace nd::cli
