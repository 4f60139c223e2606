#include "util/log.h"

#include <memory>
#include <system_error>

#include "util/file_lock.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::util {

namespace fs = std::filesystem;

const char* LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    return "?";
}

LogSink::LogSink(LogSettings settings) : settings_(std::move(settings)) {}

Status LogSink::write(LogLevel level, const std::string& where, const std::string& text) {
    if (level < settings_.least) {
        return {};
    }
    std::string line = FormatSlashDateTime(settings_.now()) + " " + LogLevelName(level) + " " +
                       where + ": " + text;
    // One line per entry, whatever the text holds.
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    line += "\r\n";
    std::lock_guard<std::mutex> lock(mutex_);
    // Another program may write the same log (nemadesk beside nemacli acquire). They take
    // turns under a lock both take: two that found the file full at once would rotate it
    // twice and push a kept log out, and on Windows a rotation fails while another
    // program holds the file open to append. Without the lock (a folder that cannot take
    // the lock file) the line is still appended.
    fs::path lockFile = settings_.file;
    lockFile += ".lock";
    const auto turn = FileLock::Take(lockFile);
    std::error_code ec;
    const auto size = fs::file_size(settings_.file, ec);
    Status rotated;
    if (!ec && size + line.size() > settings_.rotateBytes) {
        rotated = rotate();
    }
    // A log that could not be rotated still takes the line: it is only longer.
    if (auto appended = AppendBlock(settings_.file, line); !appended) {
        return appended;
    }
    return rotated;
}

// The caller must hold mutex_. Files move from the oldest down so that each rename finds its new
// name free: with keep at 3, .3 is removed, .2 becomes .3, .1 becomes .2 and the current log
// becomes .1.
Status LogSink::rotate() {
    const auto numbered = [this](int n) {
        fs::path p = settings_.file;
        p += "." + std::to_string(n);
        return p;
    };
    std::error_code ec;
    fs::remove(numbered(settings_.keep), ec);
    for (int n = settings_.keep - 1; n >= 1; --n) {
        if (fs::exists(numbered(n), ec)) {
            fs::rename(numbered(n), numbered(n + 1), ec);
        }
    }
    if (settings_.keep < 1) {
        fs::remove(settings_.file, ec);
    } else {
        fs::rename(settings_.file, numbered(1), ec);
    }
    // Each filesystem call resets ec, so only the last step, moving or removing the current log,
    // decides the result.
    if (ec) {
        return MakeError(PathToUtf8(settings_.file) + ": cannot be rotated: " + ec.message());
    }
    return {};
}

namespace {

std::mutex programMutex;
std::unique_ptr<LogSink> programSink;

} // namespace

void OpenProgramLog(const std::string& installFolder, LogLevel least) {
    LogSettings settings;
    settings.file = PathFromUtf8(JoinPath(installFolder, kLogFileName));
    settings.least = least;
    std::lock_guard<std::mutex> lock(programMutex);
    // The assignment destroys an earlier sink; holding the lock keeps that from happening in the
    // middle of a Log call.
    programSink = std::make_unique<LogSink>(std::move(settings));
}

void CloseProgramLog() {
    std::lock_guard<std::mutex> lock(programMutex);
    programSink.reset();
}

void Log(LogLevel level, const std::string& where, const std::string& text) {
    std::lock_guard<std::mutex> lock(programMutex);
    if (programSink) {
        // A log that cannot be written must not stop the work it describes.
        (void)programSink->write(level, where, text);
    }
}

} // namespace nd::util
