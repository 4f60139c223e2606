#pragma once
// Pieces of text shared by the report writers: the acquisition identity taken from the
// folder name, quoting, and the chemotaxis fractions.
#include <string>
#include <string_view>

#include "analysis/analysis_settings.h"
#include "util/datetime.h"

namespace nd::analysis {

// The last component of a path (either separator accepted).
std::string FolderNameOf(std::string_view path);

// Folder name "yyyymmdd_hhmm_rest": "rest"; "yyyy-mm-dd"; "hh:mm". Short names give
// empty or truncated parts.
std::string AcquisitionNameOf(std::string_view path);
std::string AcquisitionDateOf(std::string_view path);
std::string AcquisitionTimeOf(std::string_view path);

std::string Quoted(std::string_view text);

// part / total in the "0.00" format, 0.00 when total is 0.
std::string SpotFraction(double part, double total, char separator);

// Chemotaxis columns and header line are present only for the scored layout.
inline bool ChemoColumns(const AnalysisSettings& s) {
    return s.ChemotaxisEnabled && s.ChemoLayout == 0;
}

inline constexpr char kChemoLineTitle[] = "Chemotaxis ON: 2LR_Spots+1Bottom_Origin";

} // namespace nd::analysis
