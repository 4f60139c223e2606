/*
 * Reads the lapse from one fixed line of the acquisition's run data and falls back to 5 whenever
 * it is unusable.
 */
#include "analysis/run_lapse.h"

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

int ReadRunLapse(const std::string& acquisitionFolder) {
    auto lines =
        util::ReadLines(util::PathFromUtf8(util::JoinPath(acquisitionFolder, "rundata.dat")));
    if (!lines.ok() || lines->size() < 4) {
        return 5;
    }
    const std::string& text = (*lines)[3];
    if (!util::HasLeadingNumber(text)) {
        return 5;
    }
    const double value = util::LeadingNumber(text);
    // 2.5 gives 2 and 3.5 gives 4; 0, negative values and 5.2 give 5.
    if (value > 0 && value <= 5) {
        return static_cast<int>(util::RoundHalfEven(value));
    }
    return 5;
}

} // namespace nd::analysis
