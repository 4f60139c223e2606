#pragma once
// The program's log: what the device layer, a run and the batches did and what failed,
// kept in a file in the installation folder so that a failed night run can be read the
// next morning. The core never prints; a line here goes to the file only.
//
// Each line is appended in one write ("yyyy/mm/dd hh:mm:ss LEVEL where: text"). When
// the file passes its size limit it becomes nemadesk.log.1 (the older ones move up to
// .2 ... and the oldest goes), and a new file begins. Programs that share the log take
// turns at the rotation through nemadesk.log.lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "util/datetime.h"
#include "util/expected.h"

namespace nd::util {

enum class LogLevel { Debug, Info, Warning, Error };

const char* LogLevelName(LogLevel level);

struct LogSettings {
    std::filesystem::path file;                    // the current log
    LogLevel least = LogLevel::Info;               // lines below this are left out
    std::uintmax_t rotateBytes = 1024 * 1024;      // a file past this size is rotated
    int keep = 3;                                  // rotated files kept (.1 ... .keep)
    std::function<LocalDateTime()> now = NowLocal; // tests give their own time
};

class LogSink {
public:
    explicit LogSink(LogSettings settings);

    // Appends one line; a failure to write is returned, never thrown or printed.
    Status write(LogLevel level, const std::string& where, const std::string& text);
    const LogSettings& settings() const { return settings_; }

private:
    Status rotate();

    LogSettings settings_;
    std::mutex mutex_; // nemacli writes from several workers at once
};

// The program's sink, once a program has opened it in its installation folder; without
// one (tests, tools) a line goes nowhere.
void OpenProgramLog(const std::string& installFolder, LogLevel least = LogLevel::Info);
void CloseProgramLog();
void Log(LogLevel level, const std::string& where, const std::string& text);

inline constexpr const char* kLogFileName = "nemadesk.log";

} // namespace nd::util
