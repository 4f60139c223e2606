#pragma once
// Number reading and writing shared by every file format of the system.
#include <cstdint>
#include <string>
#include <string_view>

namespace nd::util {

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);
// RoundHalfEven clamped into the range of the result type.
long long RoundToInteger(double value);

// Reads the number a text starts with: leading blanks skipped, an optional sign,
// digits with at most one ".", an optional exponent; reading stops at the first
// character that cannot continue the number. "12abc" -> 12, "abc" -> 0, " 2 min" -> 2.
double LeadingNumber(std::string_view text);
// True when the text starts (after blanks) with something LeadingNumber can read.
bool HasLeadingNumber(std::string_view text);

// The decimal separator of the system's regional settings (LC_NUMERIC on POSIX, the
// user locale on Windows), read once. Reports and analysis tables use it.
char SystemDecimalSeparator();
// Replaces the separator for this process (tests, command-line override).
void SetSystemDecimalSeparator(char separator);

// Fixed formats "0", "0.0", "0.00", "0.000": rounds the exact binary value with ties to
// even, as printf does (0.125 -> "0.12"); a tiny negative value keeps its sign ("-0.00").
std::string FormatFixed(double value, int decimals, char separator);
std::string FormatFixed(double value, int decimals);
// "0%": the value times 100 in the "0" format followed by "%".
std::string FormatPercent(double value, char separator);
// Shortest text that reads back as the same double, never with an exponent, integers
// without a point (5 -> "5", 5.5 -> "5.5", 0.1 -> "0.1").
std::string FormatShortest(double value, char separator);
std::string FormatShortest(double value);
// Default number formatting of the system: the shortest form with one leading blank in
// the sign position for numbers that are not negative (5 -> " 5", -5 -> "-5").
std::string FormatDefault(double value, char separator);
std::string FormatDefault(double value);

} // namespace nd::util
