/*
 * Turns the text of the page's fields into numbers, applies the limits that tie them together and
 * formats the results as text again. Typed lapse, cycle and period texts pass through FieldNumber.
 * The reading time R from ReadingMinutes feeds both the duration estimate and the lower bound of
 * the period, so a change of lapse or of enabled stations can move both.
 */
#include "acquisition/run/run_fields.h"

#include <algorithm>
#include <cmath>

#include "store/names.h"
#include "util/numbers.h"

namespace nd::acquisition {

namespace {

// Operator-typed numbers may carry a decimal comma.
double FieldNumber(std::string_view text) {
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');
    return util::LeadingNumber(t);
}

std::string Whole(double v) {
    return util::FormatShortest(std::trunc(v), '.');
}

} // namespace

double LapseMinutes(std::string_view lapseText) {
    return FieldNumber(lapseText);
}

long long CaptureFrameCount(double lapseMinutes) {
    return util::RoundToInteger(60.0 * lapseMinutes + 1.0);
}

std::string StationLabel(const std::string& entry) {
    return store::NameCharFilter(entry);
}

bool StationEnabled(const std::string& entry) {
    return !store::IsStationDisabled(entry);
}

int NextEnabledStation(const store::StationList& stations, int after) {
    // A negative `after` starts the search at station 0. The result 8 is one past the last index,
    // so test for it before indexing the list.
    for (int i = std::max(after + 1, 0); i < 8; ++i) {
        if (StationEnabled(stations[static_cast<size_t>(i)])) {
            return i;
        }
    }
    return 8;
}

long long ReadingMinutes(std::string_view lapseText, const store::StationList& stations) {
    // Rounding comes before the multiplication: a lapse of 2.6 with 3 enabled stations gives 3 x 3
    // = 9.
    const long long lapse = util::RoundToInteger(LapseMinutes(lapseText));
    long long enabled = 0;
    for (const auto& s : stations) {
        enabled += StationEnabled(s) ? 1 : 0;
    }
    return lapse * enabled;
}

std::string EstimateText(std::string_view lapseText, std::string_view cyclesText,
                         std::string_view periodText, const store::StationList& stations) {
    const double r = static_cast<double>(ReadingMinutes(lapseText, stations));
    const double cycles = FieldNumber(cyclesText);
    // The last cycle adds only its reading time: period 30, 3 cycles and R = 10 give 30 x 2 + 10 =
    // 70.
    const double total = cycles > 1 ? FieldNumber(periodText) * (cycles - 1) + r : r;
    return "Duration = " + util::FormatShortest(total, '.') + " m";
}

PeriodRule ApplyPeriodRule(std::string_view periodText, std::string_view lapseText,
                           const store::StationList& stations, bool rtOff) {
    double p = FieldNumber(periodText);
    const double minimum = static_cast<double>(ReadingMinutes(lapseText, stations) + 1);
    if (p < minimum) {
        p = minimum;
    }
    // Applied after the minimum, so the cap wins when the two conflict: R = 1500 raises the period
    // to 1501, then this cuts it to 1440.
    if (p > 1440) {
        p = 1440;
    }
    PeriodRule rule;
    rule.checkRtOff = p >= 60 && !rtOff;
    // Both limits are whole numbers, so dropping the fraction cannot break the minimum: 13.7 with
    // R = 12 becomes "13".
    rule.periodText = Whole(p);
    return rule;
}

std::string ApplyCycleCountRule(std::string_view cyclesText) {
    return Whole(std::clamp(FieldNumber(cyclesText), 1.0, 9999.0));
}

std::string CycleSuffix(int cycleNumber, std::string_view periodText) {
    // Cycles count from 1: the first gives "[0m]", and the third with a period of "30,5" gives
    // "[61m]".
    return "[" + util::FormatShortest((cycleNumber - 1) * FieldNumber(periodText), '.') + "m]";
}

std::string NextCycleText(long long msUntilDue) {
    return "Next Cycle in " + util::FormatFixed(static_cast<double>(msUntilDue) / 60000.0, 1) +
           "min.";
}

} // namespace nd::acquisition
