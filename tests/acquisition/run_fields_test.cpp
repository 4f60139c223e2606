/*
 * Checks the rules that turn typed run settings into counts, display text and station indexes.
 * Values go in as the strings a user types, and the cases share no state. Where stations matter, a
 * list is built with only the chosen ones enabled, because reading time, and with it the duration
 * and the shortest period, grows with their number.
 */
#include <gtest/gtest.h>

#include "acquisition/run/run_fields.h"

namespace nd::acquisition {
namespace {

// Takes station numbers from 1 to 8, each stored at its number minus one; a station not listed
// stays disabled.
store::StationList Stations(std::initializer_list<int> enabled) {
    store::StationList s;
    for (int i = 0; i < 8; ++i) {
        s[static_cast<size_t>(i)] = "[" + std::to_string(i + 1) + "] <disabled>";
    }
    for (int n : enabled) {
        s[static_cast<size_t>(n - 1)] = store::DefaultStationEntry(n);
    }
    return s;
}

// 0.2 minutes gives 0.2 * 60 + 1 = 13 frames. A decimal comma reads like a point, so 0,5 gives 31.
TEST(RunFields, CaptureCountRoundsSixtyTimesTheLapsePlusOne) {
    const struct {
        const char* lapse;
        long long frames;
    } cases[] = {{"2.5", 151}, {"5", 301}, {"0.2", 13}, {"0,5", 31}, {"1", 61}};
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureFrameCount(LapseMinutes(c.lapse)), c.frames) << c.lapse;
    }
}

TEST(RunFields, EstimateCountsOnlyEnabledStations) {
    // Stations 1-3 at 5 minutes: R = 15; two cycles 30 minutes apart end after 45.
    EXPECT_EQ(EstimateText("5", "2", "30", Stations({1, 2, 3})), "Duration = 45 m");
    EXPECT_EQ(EstimateText("5", "1", "30", Stations({1, 2, 3})), "Duration = 15 m");
    // Station 1 disabled: it is not recorded, so it does not count.
    EXPECT_EQ(ReadingMinutes("5", Stations({2, 3})), 10);
    EXPECT_EQ(ReadingMinutes("2.5", Stations({1})), 2); // the lapse as a whole number
}

TEST(RunFields, PeriodAndCountRules) {
    const auto three = Stations({1, 2, 3});
    const struct {
        const char* period;
        bool rtOff;
        const char* result;
        bool asksRtOff;
    } cases[] = {
        {"10", false, "16", false},                               // raised to R + 1
        {"30.7", false, "30", false},                             // integer part
        {"5000", true, "1440", false}, {"60", false, "60", true}, // long cycles: RToff recommended
        {"90", true, "90", false},
    };
    for (const auto& c : cases) {
        // Three stations at lapse 5 give R = 15, so 10 becomes 16. 90 asks for nothing because
        // RToff is already on.
        const PeriodRule r = ApplyPeriodRule(c.period, "5", three, c.rtOff);
        EXPECT_EQ(r.periodText, c.result) << c.period;
        EXPECT_EQ(r.checkRtOff, c.asksRtOff) << c.period;
    }
    EXPECT_EQ(ApplyCycleCountRule("0"), "1");
    EXPECT_EQ(ApplyCycleCountRule("3.9"), "3");
    EXPECT_EQ(ApplyCycleCountRule("123456"), "9999");
}

TEST(RunFields, CycleSuffixAndCountdown) {
    EXPECT_EQ(CycleSuffix(1, "45"), "[0m]");
    EXPECT_EQ(CycleSuffix(3, "45"), "[90m]");
    EXPECT_EQ(NextCycleText(90000).substr(0, 14), "Next Cycle in ");
    // Skips the prefix and three more characters, so the number itself is not checked.
    EXPECT_EQ(NextCycleText(90000).substr(17), "min.");
}

TEST(RunFields, NextEnabledStationSkipsDisabledOnes) {
    const auto s = Stations({2, 5});
    // Indexes are zero-based: -1 starts before the first station, and 8 means none is left.
    EXPECT_EQ(NextEnabledStation(s, -1), 1);
    EXPECT_EQ(NextEnabledStation(s, 1), 4);
    EXPECT_EQ(NextEnabledStation(s, 4), 8);
}

} // namespace
} // namespace nd::acquisition
