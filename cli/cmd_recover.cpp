// nemacli recover: finishes the acquisitions of runs that were cut off (the program killed
// or crashed, the power gone) as the launcher offers to: their half-written ends cut
// back, every recorded frame reprocessed (detections and tracks), the report written,
// and the folder marked ended.
#include <filesystem>
#include <ostream>
#include <sstream>

#include "cli/command.h"
#include "platform/plain_services.h"
#include "store/run_marks.h"
#include "util/log.h"
#include "util/paths.h"
#include "workbench/core/recovery.h"

namespace nd::cli {
namespace {

namespace fs = std::filesystem;

// Collects the cut-off acquisitions, either from the whole installation folder or from the
// projects named, and then takes them one at a time through cutting back, reprocessing and marking
// as ended. The three steps share one reason string: once it holds text, the later steps are
// passed over, so the ended mark comes last and only after the others succeeded. Reprocessing is
// done by running the registered reprocess command inside this process with its output captured. A
// failed acquisition is reported and logged, the loop goes on, and the exit status tells at the
// end whether any failed.
const char kUsage[] =
    "usage: nemacli recover [--install DIR] [PROJECT...]\n"
    "Finishes every acquisition whose run was cut off (marked running in its\n"
    "runstate.dat by a program that no longer runs): cuts back what was half-written\n"
    "(keeping what it removes in the acquisition's cut_off folder), reprocesses every\n"
    "recorded frame, writes the report and marks the acquisition ended. PROJECT is a\n"
    "project folder or a project's name in the installation folder; without one, every\n"
    "project there. One line per acquisition.\n"
    "  --install DIR  installation folder, where the projects and the image tools are\n"
    "                 (default: the folder of nemacli)\n"
    "exit status: 0 all recovered (or none cut off); 1 bad option, or one not recovered\n";

// Without a newline find returns npos and substr gives the whole text; an empty text stays empty.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

int Recover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string install;
    std::vector<std::string> projects;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--install") {
            if (i + 1 >= args.size()) {
                err << "nemacli recover: option --install needs a folder\n";
                return 1;
            }
            install = args[++i];
        } else if (args[i] == "--") {
            projects.insert(projects.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            args.end());
            break;
        } else if (args[i].rfind("--", 0) == 0) {
            err << "nemacli recover: unknown option " << args[i] << "\n";
            return 1;
        } else {
            projects.push_back(args[i]);
        }
    }
    // An empty folder given with --install is treated like a missing option.
    if (install.empty()) {
        install = platform::ProgramFolder();
    }
    // The overload with an error code does not throw: a folder that cannot be examined counts as
    // not being a directory.
    std::error_code ec;
    if (!fs::is_directory(util::PathFromUtf8(install), ec)) {
        err << "nemacli recover: the installation folder " << install << " does not exist\n";
        return 1;
    }
    std::vector<std::string> cutOff;
    if (projects.empty()) {
        cutOff = store::FindCutOffAcquisitions(install);
    }
    for (const auto& p : projects) {
        const fs::path given = util::PathFromUtf8(p);
        // The path as typed, relative to the current folder, comes before the installation folder:
        // "projA" means ./projA if that is a directory, otherwise projA under install. An absolute
        // path replaces install in the join, so a missing one fails the check below.
        const fs::path folder =
            fs::is_directory(given, ec) ? given : util::PathFromUtf8(install) / given;
        if (!fs::is_directory(folder, ec)) {
            err << "nemacli recover: " << p << ": no such project folder\n";
            // Projects are all resolved before the first acquisition is touched, so a mistyped
            // name ends the command with nothing changed.
            return 1;
        }
        const auto found = store::FindCutOffInProject(util::PathToUtf8(folder));
        cutOff.insert(cutOff.end(), found.begin(), found.end());
    }
    if (cutOff.empty()) {
        out << "no acquisition was cut off\n";
        return 0;
    }
    util::OpenProgramLog(install);
    const Command* reprocess = FindCommand("reprocess");
    int failures = 0;
    for (const auto& folder : cutOff) {
        const auto before = workbench::ReadRunProgress(folder);
        // Starts the acquisition's line without ending it; both the failure and the success path
        // below must finish it with a newline.
        out << folder << ": cut off with " << before.framesRecorded << " frames recorded, "
            << before.framesProcessed << " processed; ";
        // Has to come before the reprocessing, which would otherwise meet the half-written ends.
        // The result is kept for the summary further down.
        auto cuts = workbench::CutBackHalfWrittenFiles(folder);
        std::string why;
        if (!cuts) {
            why = cuts.error();
        } else if (reprocess == nullptr) {
            why = "this nemacli cannot reprocess";
        } else {
            // Captured so that the output of reprocess does not break up the one line per
            // acquisition.
            std::ostringstream done, problems;
            if (reprocess->run({"--tools", install, "--report", folder}, done, problems) != 0) {
                // The error stream is preferred and standard output used only when it is empty;
                // problems of "a\nb" give the reason "a".
                why = FirstLine(problems.str().empty() ? done.str() : problems.str());
            }
        }
        if (why.empty()) {
            // Reached only with no reason recorded. A failure to mark becomes the reason itself,
            // and the acquisition then counts as not recovered.
            if (auto s = store::MarkAcquisition(folder, store::RunMark::Ended, true); !s) {
                why = s.error();
            }
        }
        if (!why.empty()) {
            ++failures;
            out << "not recovered: " << why << "\n";
            util::Log(util::LogLevel::Error, "recover", folder + ": not recovered: " + why);
            continue;
        }
        // Read again because the reprocessing has run since the first reading; the counts printed
        // are those after the recovery.
        const auto after = workbench::ReadRunProgress(folder);
        out << "recovered: " << after.framesProcessed << " of " << after.framesRecorded
            << " frames processed";
        for (const auto& c : *cuts) {
            // Only the file name is shown, as the folder already opens the line. With no cuts the
            // loop adds nothing.
            out << ", " << fs::path(util::PathFromUtf8(c.file)).filename().string()
                << " cut back by " << c.removed << " bytes";
        }
        out << ", report written\n";
        util::Log(util::LogLevel::Info, "recover", folder + ": recovered");
    }
    // One failure among several is enough for status 1, even though the others were recovered.
    return failures == 0 ? 0 : 1;
}

const CommandRegistrar kRegistrar(Command{
    "recover", "finish the acquisitions of runs that were cut off (crash, kill, power cut)", kUsage,
    Recover});

} // namespace
} // namespace nd::cli
