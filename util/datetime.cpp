/*
 * Reads the local clock into plain calendar fields and writes them as text in four fixed patterns.
 * All patterns go through one snprintf helper.
 */
#include "util/datetime.h"

#include <cstdio>
#include <ctime>

namespace nd::util {

LocalDateTime NowLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

namespace {
// The text must fit in 63 characters, because n is the length wanted, not the length stored; the
// longest pattern here gives 19. A formatting error gives an empty string.
template <typename... Args> std::string Format(const char* pattern, Args... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}
} // namespace

std::string FormatNamePrefix(const LocalDateTime& t) {
    return Format("%04d%02d%02d_%02d%02d_", t.year, t.month, t.day, t.hour, t.minute);
}

std::string FormatSlashDateTime(const LocalDateTime& t) {
    return Format("%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
}

std::string FormatCompactStamp(const LocalDateTime& t) {
    return Format("%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string FormatIsoDate(const LocalDateTime& t) {
    return Format("%04d-%02d-%02d", t.year, t.month, t.day);
}

} // namespace nd::util
