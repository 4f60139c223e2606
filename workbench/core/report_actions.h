#pragma once
// The workbench's reports: the loaded acquisition's report ("Report..."), joint reports
// over selected acquisitions, and the detection files as CSV tables ("Advanced").
#include <string>
#include <vector>

#include "workbench/core/workbench_context.h"

namespace nd::workbench {

class ReportActions {
public:
    explicit ReportActions(WorkbenchContext& context) : c_(context) {}

    void writeReport(); // cmd_report_calc
    // Walks the entries as if each were loaded in turn: the workbench is left on the last.
    void jointReport(const std::vector<std::string>& selected, bool full);
    void convertDetections(); // "Convert xy_worms.bin to text"
    void convertSamples();    // "Convert xy_image.bin to text"

private:
    WorkbenchContext& c_;
};

} // namespace nd::workbench
