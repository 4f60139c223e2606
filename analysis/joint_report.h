#pragma once
// Joint reports: one summary row per acquisition in a single file, as the workbench
// ("Joint Report", "Full Joint Report") and the acquisition screen make them.
#include <string>
#include <vector>

#include "analysis/analysis_settings.h"
#include "util/datetime.h"

namespace nd::analysis {

enum class JointKind {
    WorkbenchShort, // workbench "Joint Report"
    WorkbenchFull,  // workbench "Full Joint Report"
    Screen,         // acquisition screen "Generate" with several acquisitions
};

struct JointHeader {
    JointKind kind = JointKind::WorkbenchShort;
    std::string folderText; // installation folder + separator + project name
    std::string lapseText;  // header line 3
    std::string spacer = ";";
    bool turning = false;     // turning column (full workbench report only)
    bool chemotaxis = false;  // chemotaxis on with the scored layout
    std::string diameterText; // as given, written before "%"
};

struct JointEntry {
    AnalysisSettings settings; // one acquisition: OutputMode 1 or 2, its own area
    bool microbeam = false;    // screen joints only
};

// Distinct lapses in ascending order, each with its leading blank, joined by " &":
// {5, 1, 5} gives " 1 & 5".
std::string WorkbenchLapseText(std::vector<int> lapses);

// "jointreport" + "yyyymmdd_hhmmss".
std::string JointReportName(const util::LocalDateTime& now);

// Header lines up to and including the column header (and the screen's extra empty
// line), each ending in CR LF.
std::string JointHeaderText(const JointHeader& header, const util::LocalDateTime& now);

// Writes the whole joint file at path: header, then one row per entry in order. An
// entry without a track file gets no row and its message is added to skipped; a stop on
// malformed input or a write error writes nothing.
util::Status WriteJointReport(const std::string& path, const JointHeader& header,
                              const std::vector<JointEntry>& entries,
                              const util::LocalDateTime& now, std::vector<std::string>& skipped);

} // namespace nd::analysis
