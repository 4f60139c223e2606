#pragma once
// The rules of the acquisition page's fields: lapse, cycle count and period, the
// duration estimate, the cycle suffix of acquisition names and the capture frame count.
#include <string>
#include <string_view>

#include "store/stations.h"

namespace nd::acquisition {

// The lapse in minutes as typed (its leading number; "," is read as ".").
double LapseMinutes(std::string_view lapseText);

// Frames a series asks for: round(60 x lapse + 1), halves to even (2.5 min -> 151).
long long CaptureFrameCount(double lapseMinutes);

// Reading time of one cycle in minutes: the lapse as a whole number times the number of
// enabled stations (every cycle records exactly the enabled ones).
long long ReadingMinutes(std::string_view lapseText, const store::StationList& stations);

// "Duration = " + (period x (cycles - 1) + R) + " m" when cycles > 1, else "Duration = " +
// R + " m".
std::string EstimateText(std::string_view lapseText, std::string_view cyclesText,
                         std::string_view periodText, const store::StationList& stations);

struct PeriodRule {
    std::string periodText;
    bool checkRtOff = false; // a long period with real-time processing: switch it off
};
inline constexpr const char* kLongCycleMessage =
    "Post processing of images is reccomended for long cycles";
// The period after it loses focus: at least R + 1, at most 1440, integer part kept; a
// period of 60 or more with real-time processing on asks to check "RToff".
PeriodRule ApplyPeriodRule(std::string_view periodText, std::string_view lapseText,
                           const store::StationList& stations, bool rtOff);

// The cycle count after it loses focus: 1..9999, integer part kept.
std::string ApplyCycleCountRule(std::string_view cyclesText);

// "[" + offset + "m]" with offset = (cycle - 1) x period.
std::string CycleSuffix(int cycleNumber, std::string_view periodText);

// "Next Cycle in " + minutes in "0.0" + "min."
std::string NextCycleText(long long msUntilDue);

// Said when every station would be disabled: by the station list, and by Start when a
// hand-edited stations.dat has done it.
inline constexpr const char* kCannotDisableAll = "Cannot Disable All Stations";

// The station entries' labels and enabled flags.
std::string StationLabel(const std::string& entry);
bool StationEnabled(const std::string& entry);
// The first enabled station index above `after` (-1 to start), or 8 when none.
int NextEnabledStation(const store::StationList& stations, int after);

} // namespace nd::acquisition
