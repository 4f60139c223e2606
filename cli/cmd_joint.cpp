// nemacli joint: one summary row per acquisition of a project in a single file.
#include <ostream>

#include "analysis/joint_report.h"
#include "analysis/microbeam_report.h"
#include "analysis/report_text.h"
#include "analysis/tracking_report.h"
#include "cli/analysis_options.h"
#include "cli/command.h"
#include "store/run_files.h"
#include "store/setup_file.h"
#include "util/datetime.h"
#include "util/paths.h"

namespace nd::cli {
namespace {

// Turns a command line into either one single report or one joint report. RunJoint sorts the words
// into options and positionals, works out the folders, then fills a list of entries, one per
// acquisition, each with its own settings. The screen branch and the workbench branch differ in
// bin, area precedence, output mode and target folder, but both end in the same WriteJointReport
// call; a lone acquisition on the screen branch leaves earlier through the single-report writers.
// Standard output carries nothing but the path written, while errors, warnings and skipped
// acquisitions go to the error stream. Fail prints the outcome's message and lets ExitStatusOf
// choose the exit status.
int Fail(const util::Status& outcome, std::ostream& err) {
    err << "nemacli joint: " << outcome.error() << "\n";
    return ExitStatusOf(outcome);
}

// A choice made on the command line wins even when it is false, because the test asks whether a
// value is present; the setup file is loaded only when none was given.
bool IsMicrobeam(const AnalysisOptions& options, const std::string& acquisitionPath) {
    return options.microbeam ? *options.microbeam : store::LoadSetup(acquisitionPath).microbeam;
}

int RunJoint(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    AnalysisOptions options;
    bool full = false;
    bool screen = false;
    std::optional<std::string> lapse;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (args[i] == "--") { // what follows are folder and names, whatever they look like
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        }
        // The shared options are tried first. A true result with an error text means the option
        // was recognised but its value is bad; false lets the word fall through to the options of
        // this command.
        if (ParseAnalysisOption(args, i, options, error)) {
            if (!error.empty()) {
                err << "nemacli joint: " << error << "\n";
                return 1;
            }
        } else if (args[i] == "--full") {
            full = true;
        } else if (args[i] == "--screen") {
            screen = true;
        } else if (args[i] == "--lapse") {
            if (i + 1 >= args.size()) {
                err << "nemacli joint: option --lapse needs a value\n";
                return 1;
            }
            // Takes the next word whatever it looks like: "--lapse --full" makes "--full" the
            // lapse text and leaves full unset.
            lapse = args[++i];
        } else if (args[i].rfind("--", 0) == 0) {
            err << "nemacli joint: unknown option " << args[i] << "\n";
            return 1;
        } else {
            // Words that do not begin with two dashes end up here, so a name such as "--old" can
            // only be given after "--".
            positional.push_back(args[i]);
        }
    }
    if (full && screen) {
        err << "nemacli joint: options --full and --screen exclude each other\n";
        return 1;
    }
    // Two words are the folder and one name. The workbench branch needs a second name and tests
    // for that itself.
    if (positional.size() < 2) {
        err << "nemacli joint: give a project folder and at least one acquisition name\n";
        return 1;
    }
    for (const auto& warning : options.warnings) {
        err << "nemacli joint: warning: " << warning << "\n";
    }
    const std::string project = AbsolutePath(positional[0]);
    const std::vector<std::string> names(positional.begin() + 1, positional.end());
    const std::string programPath =
        options.programPath ? AbsolutePath(*options.programPath) : ParentPath(project);
    // The clock is read once, so the report's name and the time handed to the writer agree even
    // when the work takes a while.
    const util::LocalDateTime now = util::NowLocal();
    const std::string reportName = options.name ? *options.name : analysis::JointReportName(now);

    analysis::JointHeader header;
    header.folderText = util::JoinPath(programPath, analysis::FolderNameOf(project));
    // An empty separator counts as not given and falls back to the semicolon.
    header.spacer = options.separator && !options.separator->empty() ? *options.separator : ";";
    // Presence alone switches chemotaxis on: an option given with empty text still sets the flag,
    // with an empty diameter text.
    header.chemotaxis = options.chemoText.has_value();
    header.diameterText = options.chemoText.value_or("");
    std::vector<analysis::JointEntry> entries;
    std::string path;

    if (screen) {
        // The acquisition screen: the area given applies to every acquisition, the bin is
        // the panel's, turning is not offered there.
        AnalysisOptions screenOptions = options;
        // Changed in a copy, so turning is off for the settings of this branch whatever the
        // command line said.
        screenOptions.turning = false;
        if (names.size() == 1) {
            const std::string acquisitionPath = AbsolutePath(util::JoinPath(project, names[0]));
            analysis::AnalysisSettings s =
                SettingsFor(acquisitionPath, screenOptions, AreaPrecedence::OptionsWin);
            s.OutputMode = 0;
            s.ProgramPath = programPath;
            // Not reportName, whose default is the name of a joint report; with a name option both
            // are the same text.
            s.ReportName = options.name ? *options.name : "report" + util::FormatCompactStamp(now);
            std::string written;
            const util::Status o = IsMicrobeam(options, acquisitionPath)
                                       ? analysis::WriteMicrobeamReport(s, now, &written)
                                       : analysis::WriteTrackingReport(s, now, &written);
            if (!o.ok()) {
                return Fail(o, err);
            }
            out << written << "\n";
            return 0;
        }
        header.kind = analysis::JointKind::Screen;
        // The order is the lapse option, then the bin text, then "5": with a bin of 10 and no
        // --lapse the header says "10".
        header.lapseText = lapse ? *lapse : options.binText.value_or("5");
        for (const std::string& name : names) {
            const std::string acquisitionPath = AbsolutePath(util::JoinPath(project, name));
            analysis::JointEntry e;
            e.settings = SettingsFor(acquisitionPath, screenOptions, AreaPrecedence::OptionsWin);
            e.settings.OutputMode = 2;
            // The project folder, matching where the file goes below; a program path option
            // changes only the folder text in the header here.
            e.settings.ProgramPath = project;
            e.settings.ReportName = reportName;
            e.microbeam = IsMicrobeam(options, acquisitionPath);
            entries.push_back(std::move(e));
        }
        path = util::JoinPath(project, reportName + ".csv");
    } else {
        // The workbench: nothing for fewer than two acquisitions; each acquisition with
        // its own training.dat area and 5-minute blocks.
        if (names.size() < 2) {
            // Success with nothing printed, so a script has to take empty output as no report
            // written.
            return 0;
        }
        header.kind =
            full ? analysis::JointKind::WorkbenchFull : analysis::JointKind::WorkbenchShort;
        header.turning = options.turning;
        std::vector<int> lapses;
        AnalysisOptions workbenchOptions = options;
        workbenchOptions.binText = "5";
        for (const std::string& name : names) {
            // Read before ".." is passed over, so lapses has one value per name given and can be
            // longer than entries: "a", "..", "b" gives three lapses and two entries. Do not index
            // the two in step.
            lapses.push_back(store::ReadRunLapse(util::JoinPath(project, name)));
            if (name == "..") {
                continue;
            }
            const std::string acquisitionPath = AbsolutePath(util::JoinPath(project, name));
            analysis::JointEntry e;
            e.settings =
                SettingsFor(acquisitionPath, workbenchOptions, AreaPrecedence::TrainingWins);
            e.settings.OutputMode = full ? 2 : 1;
            e.settings.ProgramPath = programPath;
            e.settings.ReportName = reportName;
            entries.push_back(std::move(e));
        }
        header.lapseText = analysis::WorkbenchLapseText(lapses);
        path = util::JoinPath(programPath, reportName + ".csv");
    }

    std::vector<std::string> skipped;
    const util::Status o = analysis::WriteJointReport(path, header, entries, now, skipped);
    // Printed before the outcome is looked at, so the messages appear on failure too. Skipped
    // acquisitions do not change the exit status by themselves; only the outcome does.
    for (const std::string& message : skipped) {
        err << "nemacli joint: " << message << "\n";
    }
    if (!o.ok()) {
        return Fail(o, err);
    }
    out << path << "\n";
    return 0;
}

// The leading std::string makes the plus signs below join text, so the shared options usage can
// sit in the middle of the help.
const CommandRegistrar registrar(Command{
    "joint", "write a joint report over acquisitions of a project",
    std::string("usage: nemacli joint [--full | --screen] [--lapse TEXT] [options] [--] PROJECT "
                "ACQ_NAME...\n"
                "Writes one summary row per acquisition into one file and prints its path.\n"
                "Without --full or --screen: the workbench's joint report (short rows, in the\n"
                "installation folder, 5-minute blocks, each acquisition with its own\n"
                "training.dat area, --area and --plate-mm only filling what it lacks, --bin\n"
                "ignored); nothing is written for fewer than two acquisitions.\n"
                "  --full     the workbench's full joint report\n"
                "  --screen   the acquisition screen's joint report (in the project folder;\n"
                "             one acquisition gives its single report instead)\n"
                "  --lapse TEXT  lapse text of the screen's report (default: the --bin text)\n"
                "\noptions:\n") +
        kAnalysisOptionsUsage +
        "\nexit status: 0 written; 1 bad option or file error; 2 malformed input\n",
    RunJoint});

} // namespace
} // namespace nd::cli
