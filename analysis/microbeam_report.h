#pragma once
// The microbeam report: activity values of resmicro.txt and the 40 x 40 event grids of
// microact.txt summed per time bin.
#include <array>
#include <string>
#include <vector>

#include "analysis/analysis_settings.h"
#include "util/datetime.h"

namespace nd::analysis {

inline constexpr int kGridSize = 40;
inline constexpr int kGridBins = 6; // grids are kept for the first six bins only

inline constexpr int kMaxMicroBins = 100;

struct MicroBins {
    std::vector<double> Activity = std::vector<double>(kMaxMicroBins, 0.0);
    std::vector<std::array<double, kGridSize* kGridSize>> Events =
        std::vector<std::array<double, kGridSize * kGridSize>>(
            kGridBins, std::array<double, kGridSize * kGridSize>{});
    int LastBin = 0;
};

// Reads both files of the acquisition (missing files read as empty). Stops with
// MalformedInput when the activity needs more than 100 bins.
util::Status ComputeMicroBins(const AnalysisSettings& settings, bool withGrids, MicroBins& bins);

// Mode 0: AcquisitionPath/ReportName.csv (or "b.csv" when that exists), written whole;
// modes 1 and 2: one joint row appended to ProgramPath/ReportName.csv.
util::Status WriteMicrobeamReport(const AnalysisSettings& settings, const util::LocalDateTime& now,
                                  std::string* writtenPath = nullptr);

std::string MicrobeamReportText(const AnalysisSettings& settings, const MicroBins& bins,
                                const util::LocalDateTime& now);

// The joint row (no line end).
std::string MicrobeamJointRow(const AnalysisSettings& settings, const MicroBins& bins);

} // namespace nd::analysis
