/*
 * Turns the report panel's text fields into analysis settings and has the matching report written.
 * Fields out of range are corrected first, and the corrected texts go back in the result so that
 * the page can show them. With at most one acquisition selected a single report is written; with
 * more, one joint CSV in the project folder. Failures are not thrown here but collected as
 * messages beside the report path.
 */
#include "acquisition/run/report_generate.h"

#include <algorithm>
#include <filesystem>

#include "analysis/joint_report.h"
#include "analysis/microbeam_report.h"
#include "analysis/tracking_report.h"
#include "store/acquisition_store.h"
#include "training/detection_params.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::acquisition {

namespace {

int Whole(const std::string& text) {
    return static_cast<int>(util::RoundToInteger(util::LeadingNumber(text)));
}

} // namespace

GenerateResult GenerateReports(const GenerateRequest& request, const util::LocalDateTime& now) {
    GenerateResult result;
    // A bin that rounds below 1 becomes "1"; otherwise the text is returned as typed.
    result.binText = Whole(request.binText) < 1 ? "1" : request.binText;
    double mm = util::LeadingNumber(request.plateSizeText);
    result.plateSizeText = request.plateSizeText;
    // The size divides the plate region below, so an out-of-range value is replaced before it is
    // used.
    if (!training::PlateSizeInRange(mm)) {
        mm = 35;
        result.plateSizeText = "35";
    }
    result.fieldSeparator = request.spacerText.empty() ? ";" : request.spacerText;

    analysis::AnalysisSettings s;
    s.AreaX1 = Whole(request.x1);
    s.AreaX2 = Whole(request.x2);
    s.AreaY1 = Whole(request.y1);
    s.AreaY2 = Whole(request.y2);
    s.PlateSizeMm = mm;
    // With the default boxes and 35 mm this is (1170 - 335) / 35, about 23.86 pixels per mm
    // across, and (1035 - 215) / 35, about 23.43 down.
    s.PxPerMmX = (s.AreaX2 - s.AreaX1) / mm;
    s.PxPerMmY = (s.AreaY2 - s.AreaY1) / mm;
    s.BinMinutes = std::max(1, Whole(result.binText));
    s.Spacer = result.fieldSeparator;
    s.ChemotaxisEnabled = request.chemotaxis;
    s.ChemoLayout = 0;
    s.SpotDiameterPct = request.chemotaxis ? Whole(request.chemoDiameterText) : 0;

    const std::string project = store::ProjectPath(request.installFolder, request.projectName);
    const auto note = [&](const util::Status& o) {
        if (!o.ok()) {
            result.messages.push_back(o.error());
        }
    };
    if (request.selected.size() <= 1) {
        // Without a selection the current folder is reported. If that is empty too, the result
        // carries only the corrected fields, with no message.
        s.AcquisitionPath = util::TrimTrailingSeparators(
            request.selected.empty() ? request.currentFolder
                                     : util::JoinPath(project, request.selected.front()));
        if (s.AcquisitionPath.empty()) {
            return result;
        }
        s.OutputMode = 0;
        s.ProgramPath = request.installFolder;
        s.ReportName = "report" + util::FormatCompactStamp(now);
        note(request.microbeam ? analysis::WriteMicrobeamReport(s, now, &result.reportPath)
                               : analysis::WriteTrackingReport(s, now, &result.reportPath));
        return result;
    }

    analysis::JointHeader header;
    header.kind = analysis::JointKind::Screen;
    header.folderText = project;
    header.lapseText = request.lapseText;
    header.spacer = s.Spacer;
    header.chemotaxis = request.chemotaxis;
    header.diameterText = request.chemoDiameterText;
    std::vector<analysis::JointEntry> entries;
    // Entries keep the selection's order, and each takes its own copy of the shared settings, so
    // only the paths, mode and name differ from the single report.
    for (const auto& name : request.selected) {
        analysis::JointEntry e;
        e.settings = s;
        e.settings.AcquisitionPath = util::JoinPath(project, name);
        e.settings.OutputMode = 2;
        e.settings.ProgramPath = project;
        e.settings.ReportName = analysis::JointReportName(now);
        e.microbeam = request.microbeam;
        entries.push_back(e);
    }
    const std::string path = util::JoinPath(project, analysis::JointReportName(now) + ".csv");
    std::vector<std::string> skipped;
    const util::Status o = analysis::WriteJointReport(path, header, entries, now, skipped);
    note(o);
    // Skipped acquisitions follow the writer's own error, if there was one.
    result.messages.insert(result.messages.end(), skipped.begin(), skipped.end());
    std::error_code ec;
    // The path depends on the file being there, not on the status, so a joint report that came
    // with an error can still be opened.
    if (std::filesystem::exists(util::PathFromUtf8(path), ec)) {
        result.reportPath = path;
    }
    return result;
}

} // namespace nd::acquisition
