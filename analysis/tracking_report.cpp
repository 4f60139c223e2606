/*
 * Builds the acquisition report and the joint report rows from a trail analysis and writes them to
 * disk. WriteTrackingReport runs AnalyzeTrails first, adds the centroid speeds if they are asked
 * for, then picks the text and the target file by OutputMode. The order matters, because the
 * report text ends with the particle_trails.csv that the analysis has just written. Header and
 * rows are put together in separate methods under the same settings switches, so a new column has
 * to go into both at the same place.
 */
#include "analysis/tracking_report.h"

#include <filesystem>
#include <utility>

#include "analysis/centroid_speed.h"
#include "analysis/report_text.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

namespace fs = std::filesystem;

namespace {

// The measures of one block after its animal count, as a report row and a full joint
// row both write them; the counts of animals in the spots only in the report's own rows.
void AppendBlockMeasures(std::string& row, const AnalysisSettings& s, const BlockResult& r,
                         char dec, bool spotAnimals) {
    const std::string& sp = s.Spacer;
    row += sp + util::FormatFixed(r.AvgSpeed, 3, dec);
    row += sp + util::FormatFixed(r.TravelledDistance, 2, dec);
    // The score is the share of steps made by tracks that were not still: a StillFraction of 0.25
    // prints as 0.75.
    row += sp + util::FormatFixed(1 - r.StillFraction, 2, dec);
    row += sp + util::FormatFixed(r.RotationIndex, 2, dec);
    if (s.TurningEnabled) {
        // Radians per mm become degrees per mm with 3.14 for pi, the same factor as in the trails
        // table, so the two agree. A value of 1.57 prints as 90.00.
        row += sp + util::FormatFixed(r.TurnPerMm * 180 / 3.14, 2, dec);
    }
    if (ChemoColumns(s)) {
        row += sp + SpotFraction(r.SpotLeft, r.SpotTotal, dec);
        row += sp + SpotFraction(r.SpotRight, r.SpotTotal, dec);
        row += sp + SpotFraction(r.SpotOrigin, r.SpotTotal, dec);
        if (spotAnimals) {
            // These fractions divide by AnimalTotal, which includes the clump extras, and not by
            // the SpotTotal of the detection columns above.
            row += sp + SpotFraction(r.AnimalLeft, r.AnimalTotal, dec);
            row += sp + SpotFraction(r.AnimalRight, r.AnimalTotal, dec);
            row += sp + SpotFraction(r.AnimalOrigin, r.AnimalTotal, dec);
        }
    }
}

} // namespace

// The answer depends on what is on disk at the time of the call: once the plain name has been
// written, the next call gives the "b" name. There is no third name, so later reports replace the
// "b" file.
std::string TrackingReportPath(const AnalysisSettings& s) {
    const std::string base = s.AcquisitionPath + s.ReportName;
    std::error_code ec;
    if (fs::exists(util::PathFromUtf8(base + ".csv"), ec)) {
        return base + "b.csv";
    }
    return base + ".csv";
}

std::string TrackingReportHeader(const AnalysisSettings& s) {
    const std::string& sp = s.Spacer;
    std::string h = "Time" + sp + "#Particles" + sp + "Average_speed[mm/s]" + sp +
                    "Travelled_Distance[mm/part]" + sp + "Motility_Score" + sp + "Rotation_index";
    if (s.TurningEnabled) {
        h += sp + "Trajectory turning Rate[DeltaDegrees/mm]";
    }
    if (ChemoColumns(s)) {
        h += sp + "Detections_Left" + sp + "Detections_Right" + sp + "Detections_Origin";
        if (s.CountClumps) {
            h += sp + "Spot_left_animals" + sp + "Spot_right_animals" + sp + "Spot_origin_animals";
        }
    }
    // The frame count follows the block measures and the centroid speed comes last, in the order
    // in which TrackingReportText appends them after AppendBlockMeasures.
    h += sp + "[#AcquiredFrames]";
    if (s.CentroidSpeed) {
        h += sp + "Centroid_speed[mm/s]";
    }
    return h;
}

std::string TrackingReportText(const AnalysisSettings& s, const TrailAnalysis& a,
                               const util::LocalDateTime& now) {
    const char dec = util::SystemDecimalSeparator();
    const std::string& sp = s.Spacer;
    util::LineWriter w;
    w.line(Quoted("Report File"));
    w.line(Quoted(util::FormatSlashDateTime(now)));
    w.line(Quoted(s.AcquisitionPath));
    w.line(Quoted("Analysis area[mm]") + sp + util::FormatFixed(s.PlateSizeMm, 1, dec));
    if (ChemoColumns(s)) {
        w.line(Quoted(kChemoLineTitle) + sp + Quoted("Circle_diameter:") + sp +
               std::to_string(s.SpotDiameterPct) + "%");
    }
    w.line();
    w.line(TrackingReportHeader(s));
    for (size_t b = 0; b < a.blocks.size(); ++b) {
        const BlockResult& r = a.blocks[b];
        // The label is the end of the block in minutes: with 5 minute bins, block 0 prints 5 and
        // block 2 prints 15. The widening to long long comes before the arithmetic.
        std::string row = std::to_string((static_cast<long long>(b) + 1) * s.BinMinutes);
        row += sp + util::FormatFixed(r.Particles, 0, dec);
        AppendBlockMeasures(row, s, r, dec, s.CountClumps);
        row += sp + a.acquiredFramesText;
        if (s.CentroidSpeed) {
            // A block without a matching speed prints 0, so the row keeps its column count.
            row += sp +
                   util::FormatFixed(b < a.centroidSpeeds.size() ? a.centroidSpeeds[b] : 0, 3, dec);
        }
        w.line(row);
    }
    w.line();
    w.line();
    std::string text = w.text();
    // The table is read from disk and not from the analysis passed in, so the file has to come
    // from the same run. If it cannot be read, the report simply ends after the two empty lines.
    auto table = util::ReadFile(
        util::PathFromUtf8(util::JoinPath(s.AcquisitionPath, "particle_trails.csv")));
    if (table.ok()) {
        text += *table;
    }
    return text;
}

std::string TrackingJointRow(const AnalysisSettings& s, const TrailAnalysis& a, int mode) {
    const char dec = util::SystemDecimalSeparator();
    const std::string& sp = s.Spacer;
    // Without any block the row is built from a default BlockResult, so it still has all its
    // columns.
    const BlockResult r = a.blocks.empty() ? BlockResult{} : a.blocks.front();
    std::string row = Quoted(AcquisitionNameOf(s.AcquisitionPath)) + sp +
                      Quoted(AcquisitionDateOf(s.AcquisitionPath)) + sp +
                      Quoted(AcquisitionTimeOf(s.AcquisitionPath));
    if (mode == 1) {
        row += sp + util::FormatFixed(r.Particles, 0, dec);
        row += sp + util::FormatFixed(r.AvgSpeed, 3, dec);
        row += sp + util::FormatFixed(1 - r.StillFraction, 2, dec);
    } else {
        // The full row has a blank before the particle count, which the short row does not have.
        row += sp + " " + util::FormatShortest(r.Particles, dec);
        AppendBlockMeasures(row, s, r, dec, false);
    }
    row += sp + a.acquiredFramesText;
    return row;
}

util::Status WriteTrackingReport(const AnalysisSettings& s, const util::LocalDateTime& now,
                                 std::string* writtenPath) {
    if (writtenPath != nullptr) {
        // Cleared before any work, so a failed run leaves no path from an earlier call with the
        // caller.
        writtenPath->clear();
    }
    TrailAnalysis analysis;
    util::Status o = AnalyzeTrails(s, analysis);
    if (!o.ok()) {
        return o;
    }
    // Joint rows have no centroid column, so the second read of the track file is made for mode 0
    // only. It has to follow the analysis, which determines the number of blocks.
    if (s.CentroidSpeed && s.OutputMode == 0) {
        auto speeds = CentroidSpeedPerBlock(util::JoinPath(s.AcquisitionPath, s.TrackFileName),
                                            static_cast<int>(analysis.blocks.size()), s.BinMinutes,
                                            s.PxPerMmX, s.PxPerMmY);
        if (!speeds) {
            return util::MakeError(FailureKind::MissingTrackFile, speeds.error());
        }
        analysis.centroidSpeeds = std::move(*speeds);
    }
    if (s.OutputMode == 0) {
        // The path is worked out once and kept, since asking again after the write would give the
        // "b" name.
        const std::string path = TrackingReportPath(s);
        util::Status st =
            util::WriteFileAtomic(util::PathFromUtf8(path), TrackingReportText(s, analysis, now));
        if (!st.ok()) {
            return util::MakeError(FailureKind::FileError, st.error());
        }
        if (writtenPath != nullptr) {
            *writtenPath = path;
        }
    } else if (s.OutputMode == 1 || s.OutputMode == 2) {
        const std::string path = util::JoinPath(s.ProgramPath, s.ReportName + ".csv");
        // The row and its line end go out in one append call.
        util::Status st = util::AppendBlock(util::PathFromUtf8(path),
                                            TrackingJointRow(s, analysis, s.OutputMode) + "\r\n");
        if (!st.ok()) {
            return util::MakeError(FailureKind::FileError, st.error());
        }
        if (writtenPath != nullptr) {
            *writtenPath = path;
        }
    }
    return {};
}

} // namespace nd::analysis
