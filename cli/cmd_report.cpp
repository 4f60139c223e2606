// nemacli report: the acquisition report of one acquisition folder.
#include <ostream>

#include "analysis/microbeam_report.h"
#include "analysis/tracking_report.h"
#include "cli/analysis_options.h"
#include "cli/command.h"
#include "store/setup_file.h"
#include "tracking/assignment_linker.h"
#include "tracking/training_fit.h"
#include "util/datetime.h"
#include "workbench/core/report_chart.h"

namespace nd::cli {
namespace {

// Reads the command line into settings for one acquisition, lets either the microbeam or the
// tracking writer produce the report, and prints the path it returns. The kind of report is
// settled before writing, because it decides the writer and whether the assigned tracks can be
// used. Two extras follow for tracking reports only: a warning when the training does not fit, and
// the chart, which is built from the written report and the same settings. Standard output
// therefore has the report's path first and the chart's path second.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    AnalysisOptions options;
    std::string acquisition;
    bool plot = false;
    bool centroidSpeed = false;
    bool countClumps = false;
    bool assigned = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Declared inside the loop so that each word starts with an empty error text.
        std::string error;
        if (args[i] == "--plot") {
            plot = true;
        } else if (args[i] == "--centroid-speed") {
            centroidSpeed = true;
        } else if (args[i] == "--count-clumps") {
            countClumps = true;
        } else if (args[i] == "--tracks") {
            // As the last word, --tracks yields an empty string, which fails the check below; the
            // message then leaves out the "not" part that would quote the value.
            const std::string which = i + 1 < args.size() ? args[++i] : std::string();
            if (which != "specified" && which != "assigned") {
                err << "nemacli report: --tracks needs \"specified\" or \"assigned\""
                    << (which.empty() ? std::string() : ", not \"" + which + "\"") << "\n";
                return 1;
            }
            // Set both ways, so the last --tracks wins: "assigned" followed by "specified" ends as
            // false.
            assigned = which == "assigned";
        } else if (ParseAnalysisOption(args, i, options, error)) {
            // ParseAnalysisOption returns true for an option it knows even when the value is bad;
            // the text in error tells the two apart.
            if (!error.empty()) {
                err << "nemacli report: " << error << "\n";
                return 1;
            }
        } else if (args[i].rfind("--", 0) == 0) {
            // The test matches two dashes only at the start of the word. A folder whose name
            // begins so can be given as "./--name".
            err << "nemacli report: unknown option " << args[i] << "\n";
            return 1;
        } else if (acquisition.empty()) {
            // The empty string doubles as "no folder yet", so a second folder lands in the branch
            // below and is refused.
            acquisition = args[i];
        } else {
            err << "nemacli report: unexpected argument " << args[i] << "\n";
            return 1;
        }
    }
    if (acquisition.empty()) {
        err << "nemacli report: no acquisition folder given\n";
        return 1;
    }
    for (const auto& warning : options.warnings) {
        err << "nemacli report: warning: " << warning << "\n";
    }
    const std::string acquisitionPath = AbsolutePath(acquisition);
    // One reading of the clock serves both the default report name and the writer.
    const util::LocalDateTime now = util::NowLocal();
    // An area from the options goes before the one in training.dat, as on the screen branch of the
    // joint command; its workbench branch has it the other way round.
    analysis::AnalysisSettings s =
        SettingsFor(acquisitionPath, options, AreaPrecedence::OptionsWin);
    s.OutputMode = 0;
    s.CentroidSpeed = centroidSpeed;
    s.CountClumps = countClumps;
    // By default two levels up, since an acquisition lies in a project and the project in the
    // installation folder: /n/proj/acq gives /n.
    s.ProgramPath = options.programPath ? AbsolutePath(*options.programPath)
                                        : ParentPath(ParentPath(acquisitionPath));
    s.ReportName = options.name ? *options.name : "report" + util::FormatCompactStamp(now);
    // The setup file is consulted only if the options did not decide; an explicit false is a
    // decision too.
    const bool microbeam =
        options.microbeam ? *options.microbeam : store::LoadSetup(acquisitionPath).microbeam;
    if (assigned) {
        // Checked before anything is written. Only "assigned" is refused; "specified" passes with
        // a microbeam report because it leaves the settings as they are.
        if (microbeam) {
            err << "nemacli report: --tracks assigned applies to tracking reports, and this "
                   "one is a microbeam report\n";
            return 1;
        }
        // Without this the track file name stays as SettingsFor left it.
        s.TrackFileName = tracking::kAssignedTrailsFile;
    }

    std::string written;
    const util::Status outcome = microbeam ? analysis::WriteMicrobeamReport(s, now, &written)
                                           : analysis::WriteTrackingReport(s, now, &written);
    if (!outcome.ok()) {
        err << "nemacli report: " << outcome.error() << "\n";
        // The status depends on the kind of failure, so that scripts can tell malformed input from
        // a missing file.
        return ExitStatusOf(outcome);
    }
    out << written << "\n";
    if (!microbeam) {
        // The report stands as written; a training that does not fit the plate is told.
        auto fit = tracking::AssessTrainingFit(acquisitionPath);
        // Advice only: an assessment that fails is passed over without a message, and a warning
        // leaves the exit status alone.
        if (fit && !fit->warning.empty())
            err << "nemacli report: warning: " << fit->warning << "\n";
    }
    // With a microbeam report --plot is passed over without a message.
    if (plot && !microbeam) {
        auto chart = workbench::WriteReportChart(written, s);
        if (!chart) {
            err << "nemacli report: " << chart.error() << "\n";
            // The report already exists and its path has been printed by now, so status 1 here
            // means that only the chart is lacking.
            return 1;
        }
        out << *chart << "\n";
    }
    return 0;
}

// RunReport is reached through this registration alone; the shared options usage is joined into
// the help so that its text is kept in one place for both report commands.
const CommandRegistrar registrar(Command{
    "report", "write the report of one acquisition folder",
    std::string(
        "usage: nemacli report ACQ [--plot] [--centroid-speed] [--count-clumps]\n"
        "                      [--tracks specified|assigned] [options]\n"
        "Analyses the tracks of the acquisition folder ACQ (or its microbeam activity)\n"
        "and writes its report; prints the report's path.\n\noptions:\n"
        "  --plot            also write <report>.svg: charts of the per-block measures\n"
        "                    (tracking reports)\n"
        "  --centroid-speed  add the column Centroid_speed[mm/s]: per block, the mean\n"
        "                    centroid displacement per second of the tracks seen in 10\n"
        "                    frames or more (a check on Average_speed, which counts a\n"
        "                    step only once an animal has left its neighbourhood)\n"
        "  --count-clumps    with --chemo, add the columns Spot_left_animals,\n"
        "                    Spot_right_animals and Spot_origin_animals: the spot\n"
        "                    fractions counted in animals, where a clump of animals\n"
        "                    (xy_clumps.txt) counts as the animals it holds, in its spot\n"
        "                    and in the total\n"
        "  --tracks WHICH    specified (default): the tracks of worm_trails.csv;\n"
        "                    assigned: those of worm_trails_assigned.csv, made by\n"
        "                    nemacli retrack ACQ --linker assignment (tracking reports)\n") +
        kAnalysisOptionsUsage +
        "\nexit status: 0 written; 1 track file missing or bad option; 2 malformed input\n",
    RunReport});

} // namespace
} // namespace nd::cli
