#pragma once
// Small charts of a tracking report's per-block measures over time, written as
// <report>.svg beside the CSV: animals, mean speed, motility score and, when the report
// has them, the chemotaxis shares. Read back from the report itself, so the charts show
// exactly what the CSV says.
#include <string>

#include "analysis/analysis_settings.h"
#include "util/expected.h"

namespace nd::workbench {

struct ChartSeries {
    std::string title, unit;
    std::vector<double> values;
};

struct ReportChart {
    std::string acquisition;
    std::vector<double> minutes; // end of each block
    std::vector<ChartSeries> series;
};

// Reads the block table of a report written with `spacer` and the system's decimal separator.
util::Expected<ReportChart> ReadReportChart(const std::string& reportText,
                                            const std::string& spacer, char decimal);
std::string ReportChartSvg(const ReportChart& chart);

// reportPath ("...csv") -> reportPath + ".svg" without the ".csv" (report.svg). Returns the path.
util::Expected<std::string> WriteReportChart(const std::string& reportPath,
                                             const analysis::AnalysisSettings& settings);

} // namespace nd::workbench
