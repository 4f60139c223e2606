/*
 * Converts between doubles and text with from_chars and to_chars, which know only the point
 * whatever the C locale says; another decimal separator is put in after the digits are written.
 * Reading first measures how much of the text forms a number and then converts just that piece.
 * The overloads without a separator argument use the system's, which is looked up on first use and
 * then kept in an atomic shared by the process.
 */
#include "util/numbers.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace nd::util {

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return value;
    }
    return std::nearbyint(value); // default rounding mode is to-nearest, ties to even
}

long long RoundToInteger(double value) {
    const double r = RoundHalfEven(value);
    if (std::isnan(r)) {
        return 0;
    }
    // Casting a double outside the range of long long is undefined, so large values and infinities
    // are caught before the cast. The bounds lie slightly inside the real limit of about 9.223e18,
    // so 9.21e18 already gives the maximum.
    if (r >= 9.2e18) {
        return std::numeric_limits<long long>::max();
    }
    if (r <= -9.2e18) {
        return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(r);
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the longest prefix of text (from pos) that forms a number; 0 if none.
size_t NumberLength(std::string_view text, size_t pos) {
    size_t i = pos;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    // The point counts only with a digit on at least one side: "5." and ".5" both have length 2,
    // while "." alone gives 0.
    if (i < text.size() && text[i] == '.') {
        size_t j = i + 1;
        size_t frac = 0;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
            ++frac;
        }
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0) {
        return 0;
    }
    // An exponent is taken only when it has a digit: "3e+2" has length 4, but "3e+" and "3em" stop
    // after the 3 with length 1.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i - pos;
}

size_t SkipBlanks(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    return pos;
}

} // namespace

bool HasLeadingNumber(std::string_view text) {
    return NumberLength(text, SkipBlanks(text)) > 0;
}

double LeadingNumber(std::string_view text) {
    const size_t pos = SkipBlanks(text);
    const size_t len = NumberLength(text, pos);
    if (len == 0) {
        return 0.0;
    }
    std::string_view num = text.substr(pos, len);
    bool negative = false;
    // from_chars accepts a minus but no plus, so either sign is taken off here and a minus is
    // applied to the result at the end.
    if (num.front() == '+' || num.front() == '-') {
        negative = num.front() == '-';
        num.remove_prefix(1);
    }
    double value = 0.0;
    std::string buffer(num);
    if (buffer.front() == '.') {
        buffer.insert(buffer.begin(), '0'); // from_chars wants a digit first
    }
    auto result = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

namespace {

// 0 means not looked up yet; setting the separator to 0 brings the lookup back on the next use.
std::atomic<char> g_separator{0};

char QuerySystemSeparator() {
#ifdef _WIN32
    wchar_t buffer[8] = {};
    // Only an ASCII separator fits the single char kept here; for others the point is used.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) > 0 &&
        buffer[0] > 0 && buffer[0] < 128) {
        return static_cast<char>(buffer[0]);
    }
    return '.';
#else
    // A locale object of its own lets the user's setting be read without changing the locale of
    // the process.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        return '.';
    }
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // The character is copied out before freelocale, as radix may point into the locale's data. A
    // separator of several bytes falls back to the point.
    const char c = (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') ? radix[0] : '.';
    freelocale(loc);
    return c;
#endif
}

// A negative precision asks for the shortest digits that read back as the same value. The largest
// double has 309 digits before the point, and the tiniest ones need well over 300 places after it,
// hence the size of the buffer.
std::string ToCharsFixed(double value, int precision) {
    char buffer[400];
    auto result = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                std::chars_format::fixed)
                                : std::to_chars(buffer, buffer + sizeof buffer, value,
                                                std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, result.ptr);
}

std::string WithSeparator(std::string text, char separator) {
    if (separator != '.') {
        for (char& c : text) {
            if (c == '.') {
                c = separator;
            }
        }
    }
    return text;
}

} // namespace

char SystemDecimalSeparator() {
    char c = g_separator.load();
    // No lock covers the lookup, so threads may repeat it on first use; an override belongs before
    // they start formatting.
    if (c == 0) {
        c = QuerySystemSeparator();
        g_separator.store(c);
    }
    return c;
}

void SetSystemDecimalSeparator(char separator) {
    g_separator.store(separator);
}

std::string FormatFixed(double value, int decimals, char separator) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    }
    // Negative decimals become 0 here because ToCharsFixed would read them as a request for the
    // shortest form.
    return WithSeparator(ToCharsFixed(value, decimals < 0 ? 0 : decimals), separator);
}

std::string FormatFixed(double value, int decimals) {
    return FormatFixed(value, decimals, SystemDecimalSeparator());
}

std::string FormatPercent(double value, char separator) {
    // Ties go to the even neighbour here too: 0.125 becomes 12.5 and then "12%", 0.375 becomes
    // 37.5 and then "38%".
    return FormatFixed(value * 100.0, 0, separator) + "%";
}

std::string FormatShortest(double value, char separator) {
    if (!std::isfinite(value)) {
        return FormatFixed(value, 0, separator);
    }
    if (value == 0.0) {
        return "0"; // a negative zero is still written as 0
    }
    return WithSeparator(ToCharsFixed(value, -1), separator);
}

std::string FormatShortest(double value) {
    return FormatShortest(value, SystemDecimalSeparator());
}

std::string FormatDefault(double value, char separator) {
    std::string text = FormatShortest(value, separator);
    // Testing the text rather than the value covers the special cases: negative zero arrives as
    // "0" and gets the blank, as does "NaN", while "-Infinity" keeps its minus.
    if (text.empty() || text.front() != '-') {
        text.insert(text.begin(), ' ');
    }
    return text;
}

std::string FormatDefault(double value) {
    return FormatDefault(value, SystemDecimalSeparator());
}

} // namespace nd::util
