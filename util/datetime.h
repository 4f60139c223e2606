#pragma once
// Local date and time and the patterns in which folder names, reports and run files
// write them.
#include <string>

namespace nd::util {

struct LocalDateTime {
    int year = 2000;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
};

LocalDateTime NowLocal();

// "yyyymmdd_hhmm_" as acquisition names start: 20250131_1405_
std::string FormatNamePrefix(const LocalDateTime& t);
// "yyyy/mm/dd hh:mm:ss" as rundata.dat holds it
std::string FormatSlashDateTime(const LocalDateTime& t);
// "yyyymmdd_hhmmss" as report names carry it
std::string FormatCompactStamp(const LocalDateTime& t);
// "YYYY-MM-DD"
std::string FormatIsoDate(const LocalDateTime& t);

} // namespace nd::util
