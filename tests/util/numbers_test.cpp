/*
 * Fixes the number rules: rounding, lenient reading of a number at the start of a text, and
 * formatting with a chosen or system-wide decimal separator. The time scale reader is checked
 * beside them because it is strict where LeadingNumber is lenient. Most checks are tables of
 * inputs and exact results; the last test changes shared separator state and has to put it back.
 */
#include "util/numbers.h"
#include "util/time_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nd::util {
namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        double in, out;
    } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},    {4.5, 4},    {5.5, 6},
                 {-0.5, -0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {7, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
    }
    // Converting a double beyond the integer range, or NaN, is undefined in C++, so these inputs
    // need results of their own: the largest value and 0.
    EXPECT_EQ(RoundToInteger(1e300), std::numeric_limits<long long>::max());
    EXPECT_EQ(RoundToInteger(std::nan("")), 0);
}

// Anything but a plain number from 1 to 100 leaves the programs on real time: a stray or
// mistyped setting must never speed up a real recording.
TEST(TimeScale, OnlyAPlainNumberFromOneToAHundredSpeedsTimeUp) {
    const struct {
        const char* text;
        double scale;
    } cases[] = {{nullptr, 1}, {"", 1},    {"5", 5},  {"2.5", 2.5}, {"1", 1},
                 {"100", 100}, {"0.5", 1}, {"0", 1},  {"-5", 1},    {"101", 1},
                 {"5x", 1},    {" 5", 5},  {"5 ", 1}, {"nan", 1},   {"inf", 1}};
    for (const auto& c : cases) {
        // A leading blank is accepted but a trailing one is not. NaN needs care, since it compares
        // false with both limits and would slip past a test for being too small or too large.
        EXPECT_EQ(ReadTimeScale(c.text), c.scale) << (c.text ? c.text : "(unset)");
    }
}

// LeadingNumber returns 0 when there is no number, so HasLeadingNumber is needed to tell that from
// a real zero. An exponent counts only with digits after it: "1e3" is 1000, "1e" is 1. A comma
// ends the number.
TEST(LeadingNumber, ReadsTheNumberATextStartsWith) {
    const struct {
        const char* in;
        double out;
        bool has;
    } cases[] = {
        {"12abc", 12, true}, {"abc", 0, false},    {"  2 min", 2, true}, {"", 0, false},
        {"-2", -2, true},    {"+3.5x", 3.5, true}, {".5", 0.5, true},    {"5.", 5, true},
        {"0.4", 0.4, true},  {"1e3", 1000, true},  {"1e", 1, true},      {"-", 0, false},
        {"1,5", 1, true},    {"\t7", 7, true},     {"3 4", 3, true},     {"1.2.3", 1.2, true},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(LeadingNumber(c.in), c.out) << '"' << c.in << '"';
        EXPECT_EQ(HasLeadingNumber(c.in), c.has) << '"' << c.in << '"';
    }
}

// 0.175 is stored slightly below its decimal value and gives 0.17, with no tie involved. 0.125 and
// 0.375 are exact in binary, so they are true ties and go to the even digit, 0.12 and 0.38.
TEST(NumberFormats, FixedRoundsTheExactBinaryValueTiesToEven) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.175, 2, "0.17"}, {0.125, 2, "0.12"},   {0.375, 2, "0.38"},
        {2.5, 0, "2"},      {3.5, 0, "4"},        {-0.001, 2, "-0.00"},
        {5, 1, "5.0"},      {1.0005, 3, "1.000"}, {1234.5678, 3, "1234.568"},
        {0, 0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, '.'), c.text) << c.value;
    }
    EXPECT_EQ(FormatFixed(5.25, 1, ','), "5,2");
    EXPECT_EQ(FormatPercent(0.255, '.'), "26%");
    // 12.5 percent is a tie and goes to the even 12.
    EXPECT_EQ(FormatPercent(0.125, '.'), "12%");
}

// The default form puts a blank where a minus sign would stand. Negative zero loses its sign in
// both forms, whereas FormatFixed keeps it for -0.001.
TEST(NumberFormats, ShortestAndDefaultForms) {
    const struct {
        double value;
        const char* shortest;
        const char* byDefault;
    } cases[] = {
        {5, "5", " 5"},
        {5.5, "5.5", " 5.5"},
        {0.1, "0.1", " 0.1"},
        {-5, "-5", "-5"},
        {0, "0", " 0"},
        {-0.0, "0", " 0"},
        {1e20, "100000000000000000000", " 100000000000000000000"},
        {1e-7, "0.0000001", " 0.0000001"},
        {1.0 / 3, "0.3333333333333333", " 0.3333333333333333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatShortest(c.value, '.'), c.shortest) << c.value;
        EXPECT_EQ(FormatDefault(c.value, '.'), c.byDefault) << c.value;
    }
    EXPECT_EQ(FormatShortest(2.75, ','), "2,75");
}

TEST(NumberFormats, SystemSeparatorFollowsTheLocaleAndCanBeSet) {
    // With LC_ALL=C (as the tests run) the system separator is ".".
    const char original = SystemDecimalSeparator();
    // The separator is shared by later calls that name none, so it is restored below; the checks
    // between are non-fatal, which lets a failure still reach that line.
    SetSystemDecimalSeparator(',');
    EXPECT_EQ(FormatFixed(1.5, 1), "1,5");
    EXPECT_EQ(FormatDefault(1.5), " 1,5");
    SetSystemDecimalSeparator(original);
}

} // namespace
} // namespace nd::util
