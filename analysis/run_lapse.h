#pragma once
// The recording lapse of an acquisition, as the analysis needs it.
#include <string>

namespace nd::analysis {

// Line 4 of folder/rundata.dat: its leading number rounded half to even when it is above
// 0 and at most 5 (so "0.4" gives 0), otherwise 5, also for a missing file or line.
int ReadRunLapse(const std::string& acquisitionFolder);

} // namespace nd::analysis
