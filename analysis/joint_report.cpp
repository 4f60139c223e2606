/*
 * Builds a joint file in memory, header first and then a row per usable entry, and writes it in
 * one go at the end. Each row is computed afresh from its acquisition folder, by the microbeam or
 * the trail analysis. The header follows JointHeader while the rows follow their entry's own
 * settings, so the columns line up only when the caller keeps spacer, turning, chemotaxis and
 * output mode of both in agreement.
 */
#include "analysis/joint_report.h"

#include <algorithm>

#include "analysis/microbeam_report.h"
#include "analysis/report_text.h"
#include "analysis/tracking_report.h"
#include "analysis/trail_analysis.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

std::string WorkbenchLapseText(std::vector<int> lapses) {
    std::sort(lapses.begin(), lapses.end());
    // unique drops only neighbouring duplicates, so the sort has to come first.
    lapses.erase(std::unique(lapses.begin(), lapses.end()), lapses.end());
    std::string text;
    for (size_t i = 0; i < lapses.size(); ++i) {
        if (i > 0) {
            text += " &";
        }
        // A negative number gets no blank of its own: {-1, 5} gives "-1 & 5".
        text += (lapses[i] < 0 ? "" : " ") + std::to_string(lapses[i]);
    }
    return text;
}

std::string JointReportName(const util::LocalDateTime& now) {
    return "jointreport" + util::FormatCompactStamp(now);
}

std::string JointHeaderText(const JointHeader& h, const util::LocalDateTime& now) {
    const std::string& sp = h.spacer;
    util::LineWriter w;
    w.line(Quoted("Report File") + sp + Quoted(util::FormatSlashDateTime(now)));
    w.line(Quoted("Folder") + sp + Quoted(h.folderText));
    w.line(Quoted("Acquisition Lapse[m]") + sp + Quoted(h.lapseText));
    // Short rows carry no detection columns, so their header leaves out the spot line too.
    if (h.chemotaxis && h.kind != JointKind::WorkbenchShort) {
        w.line(Quoted(kChemoLineTitle) + sp + Quoted("Circle_diameter:") + sp + h.diameterText +
               "%");
    }
    w.line();
    std::string cols = "Acq_Name" + sp + "Acq_Date" + sp + "Acq_Time" + sp + "#Particles" + sp +
                       "Average_speed[mm/s]";
    if (h.kind == JointKind::WorkbenchShort) {
        cols += sp + "Motility_Score";
    } else {
        cols += sp + "Travelled_Distance[mm/worm]" + sp + "Motility_Score" + sp + "Rotation Index";
        if (h.kind == JointKind::WorkbenchFull && h.turning) {
            cols += sp + "Trajectory turning Rate[DeltaDegrees/mm]";
        }
        if (h.chemotaxis) {
            cols += sp + "Detections_Left" + sp + "Detections_Right" + sp + "Detections_Origin";
        }
    }
    cols += sp + "[#AcquiredFrames]";
    w.line(cols);
    if (h.kind == JointKind::Screen) {
        w.line();
    }
    return w.text();
}

util::Status WriteJointReport(const std::string& path, const JointHeader& header,
                              const std::vector<JointEntry>& entries,
                              const util::LocalDateTime& now, std::vector<std::string>& skipped) {
    std::string text = JointHeaderText(header, now);
    for (const JointEntry& e : entries) {
        if (e.microbeam) {
            MicroBins bins;
            // The joint row shows no grids, so they are not read. A missing activity table is no
            // failure and gives a row with 0.
            util::Status o = ComputeMicroBins(e.settings, false, bins);
            if (!o.ok()) {
                return o;
            }
            text += MicrobeamJointRow(e.settings, bins) + "\r\n";
            continue;
        }
        TrailAnalysis analysis;
        util::Status o = AnalyzeTrails(e.settings, analysis);
        if (KindOf(o) == FailureKind::MissingTrackFile) {
            // Texts collected so far stay in skipped even when a later entry stops the report.
            skipped.push_back(o.error());
            continue;
        }
        if (!o.ok()) {
            return o;
        }
        // An OutputMode other than 1 gets the full row, also one left at 0.
        text += TrackingJointRow(e.settings, analysis, e.settings.OutputMode == 1 ? 1 : 2) + "\r\n";
    }
    util::Status st = util::WriteFileAtomic(util::PathFromUtf8(path), text);
    if (!st.ok()) {
        return util::MakeError(FailureKind::FileError, st.error());
    }
    return {};
}

} // namespace nd::analysis
