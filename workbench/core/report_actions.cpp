/*
 * Turns the workbench's current view into analysis settings and hands them to the report writers.
 * A single report and each entry of a joint report start from the same base settings, then add
 * their own paths, bin and output mode. The checked readers of the plate size and the spot
 * diameter run before the view is copied, so that the settings hold what the boxes show
 * afterwards. Failures are shown in a dialog, and a report becomes the last report only once it
 * has been written.
 */
#include "workbench/core/report_actions.h"

#include "analysis/joint_report.h"
#include "analysis/microbeam_report.h"
#include "analysis/tracking_report.h"
#include "store/acquisition_store.h"
#include "store/run_files.h"
#include "tracking/assignment_linker.h"
#include "tracking/detection_files.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "workbench/core/report_chart.h"
#include "workbench/core/service_adapters.h"

namespace nd::workbench {

namespace {

// Copies the view's text boxes and switches into settings. mm is a divisor here, so callers pass
// what plateSizeChecked returned, not the raw box.
analysis::AnalysisSettings BaseSettings(const WorkbenchView& v, double mm) {
    analysis::AnalysisSettings s;
    // The box text is cut to its leading number and rounded half to even, so 12.5 becomes 12 and
    // 13.5 becomes 14.
    s.AreaX1 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.x1)));
    s.AreaX2 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.x2)));
    s.AreaY1 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.y1)));
    s.AreaY2 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.y2)));
    s.PlateSizeMm = mm;
    // Taken from the rounded edges, so the scale fits the area that is reported: edges 100 and
    // 1100 on a 50 mm plate give 20 pixels per mm.
    s.PxPerMmX = (s.AreaX2 - s.AreaX1) / mm;
    s.PxPerMmY = (s.AreaY2 - s.AreaY1) / mm;
    s.Spacer = v.spacer.empty() ? ";" : v.spacer;
    s.SortTracksByFrames = !v.idMarksEnabled;
    s.TurningEnabled = v.turningAngle;
    s.ChemotaxisEnabled = v.chemotaxis;
    // With chemotaxis off, the layout and the spot diameter are forced to 0, so values left in
    // their boxes do not reach the report.
    s.ChemoLayout = v.chemotaxis ? v.chemoLayout : 0;
    s.CentroidSpeed = v.centroidSpeed;
    s.CountClumps = v.countClumps;
    s.SpotDiameterPct =
        v.chemotaxis ? static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.chemoDiameter)))
                     : 0;
    return s;
}

} // namespace

void ReportActions::writeReport() {
    if (c_.acquisitionFolder.empty())
        return;
    const double mm = c_.plateSizeChecked();
    if (c_.view.chemotaxis)
        c_.chemoDiameterChecked();
    analysis::AnalysisSettings s = BaseSettings(c_.view, mm);
    int bin = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(c_.view.bin)));
    // The box is corrected along with the value, so the view and the saved setup agree with the
    // report. An entry of 0.5 rounds to 0 and becomes 1.
    if (bin < 1) {
        bin = 1;
        c_.view.bin = "1";
    }
    s.BinMinutes = bin;
    s.AcquisitionPath = c_.acquisitionFolder;
    s.ProgramPath = c_.installFolder;
    s.OutputMode = 0;
    const auto now = c_.clock.localNow();
    s.ReportName = "report" + util::FormatCompactStamp(now);
    // Assigned tracks need a track file. Without one the method ends here, before the setup is
    // saved or any report is written.
    if (c_.view.mode == 0 && c_.view.assignedTracks) {
        const std::string tracks = c_.trackFile();
        if (tracks.empty())
            return;
        s.TrackFileName = tracking::kAssignedTrailsFile;
    }
    c_.saveSetup(c_.acquisitionFolder);
    std::string written;
    const util::Status o = c_.view.mode == 1 ? analysis::WriteMicrobeamReport(s, now, &written)
                                             : analysis::WriteTrackingReport(s, now, &written);
    if (!o.ok()) {
        c_.dialogs.tell(o.error());
        return;
    }
    c_.lastReport = written;
    // The chart is read back from the written CSV, so it has to come after the report. A failed
    // chart is only told: the report is still opened.
    if (c_.view.mode == 0) {
        if (auto chart = WriteReportChart(written, s); !chart)
            c_.dialogs.tell(chart.error());
        c_.tellTrainingFit(c_.acquisitionFolder);
    }
    c_.browser.open(written);
}

void ReportActions::jointReport(const std::vector<std::string>& selected, bool full) {
    if (selected.size() < 2)
        return;
    const auto now = c_.clock.localNow();
    // The header is filled from the view as it stands before the loop, which then loads the
    // parameters of one entry after another.
    analysis::JointHeader header;
    header.kind = full ? analysis::JointKind::WorkbenchFull : analysis::JointKind::WorkbenchShort;
    header.folderText = util::JoinPath(c_.installFolder, c_.projectName);
    header.spacer = c_.view.spacer.empty() ? ";" : c_.view.spacer;
    header.turning = c_.view.turningAngle;
    header.chemotaxis = c_.view.chemotaxis;
    if (c_.view.chemotaxis)
        c_.chemoDiameterChecked();
    // The header shows chemotaxis for layout 0 only, while each entry's own settings carry
    // whatever layout was loaded for it.
    header.chemotaxis = c_.view.chemotaxis && c_.view.chemoLayout == 0;
    header.diameterText = c_.view.chemoDiameter; // as the box shows it, after the clamp
    std::vector<int> lapses;
    std::vector<analysis::JointEntry> entries;
    const std::string name = analysis::JointReportName(now);
    std::string processed = "Report:";
    for (const auto& entry : selected) {
        lapses.push_back(store::ReadRunLapse(util::JoinPath(c_.projectFolder(), entry)));
        if (entry == "..")
            continue;
        const std::string acq = util::JoinPath(c_.projectFolder(), entry);
        c_.view.filepj = c_.projectName + util::kNativeSeparator + entry;
        c_.view.imageFolder = util::JoinPath(acq, "img");
        c_.acquisitionFolder = acq;
        // Must come before BaseSettings, which reads the view: otherwise this entry would be
        // reported with the area and switches of the one before.
        c_.readParams(acq);
        analysis::JointEntry e;
        e.settings = BaseSettings(c_.view, c_.plateSizeChecked());
        // Joint reports use a fixed bin of 5 minutes, whatever the bin box says.
        e.settings.BinMinutes = 5;
        e.settings.AcquisitionPath = acq;
        e.settings.ProgramPath = c_.installFolder;
        e.settings.OutputMode = full ? 2 : 1;
        e.settings.ReportName = name;
        entries.push_back(std::move(e));
        processed += acq + "\n";
    }
    header.lapseText = analysis::WorkbenchLapseText(lapses);
    const std::string path = util::JoinPath(c_.installFolder, name + ".csv");
    std::vector<std::string> skipped;
    // All entries share one name and one time, and go into a single CSV in the install folder. By
    // now the workbench is already on the last entry, even if this fails.
    const util::Status o = analysis::WriteJointReport(path, header, entries, now, skipped);
    if (!o.ok()) {
        c_.dialogs.tell(o.error());
        return;
    }
    c_.dialogs.tell(processed);
    c_.lastReport = path;
    if (Exists(path))
        c_.browser.open(path);
}

void ReportActions::convertDetections() {
    if (c_.acquisitionFolder.empty())
        return;
    // The exporter gets the dialogs and the browser for its own use; only its failure is handled
    // here.
    auto written = tracking::ExportDetectionsCsv(c_.acquisitionFolder,
                                                 ExportServicesFrom(c_.dialogs, c_.browser));
    if (!written)
        c_.dialogs.tell(written.error());
}

void ReportActions::convertSamples() {
    if (c_.acquisitionFolder.empty())
        return;
    auto written = tracking::ExportSamplesCsv(c_.acquisitionFolder,
                                              ExportServicesFrom(c_.dialogs, c_.browser));
    if (!written)
        c_.dialogs.tell(written.error());
}

} // namespace nd::workbench
