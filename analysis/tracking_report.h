#pragma once
// The tracking report: the acquisition report (mode 0) and the one-line summaries of
// the joint reports (modes 1 and 2), all built from the trail analysis.
#include <string>

#include "analysis/analysis_settings.h"
#include "analysis/trail_analysis.h"
#include "util/datetime.h"

namespace nd::analysis {

// Runs the trail analysis and writes the output of settings.OutputMode: mode 0 the
// report beside the acquisition folder (AcquisitionPath + ReportName + ".csv", or
// "b.csv" when that exists), written whole; modes 1 and 2 append one row to
// ProgramPath/ReportName.csv. writtenPath receives the file written (empty for another
// mode).
util::Status WriteTrackingReport(const AnalysisSettings& settings, const util::LocalDateTime& now,
                                 std::string* writtenPath = nullptr);

// The whole mode-0 report text for an analysis already run.
std::string TrackingReportText(const AnalysisSettings& settings, const TrailAnalysis& analysis,
                               const util::LocalDateTime& now);

// The column header of the acquisition report.
std::string TrackingReportHeader(const AnalysisSettings& settings);

// A joint row from block 0: mode 1 the short row, mode 2 the full row (no line end).
std::string TrackingJointRow(const AnalysisSettings& settings, const TrailAnalysis& analysis,
                             int mode);

// The path mode 0 would write now.
std::string TrackingReportPath(const AnalysisSettings& settings);

} // namespace nd::analysis
