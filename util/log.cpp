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
    std::error_code ec;
    const auto size = fs::file_size(settings_.file, ec);
    if (!ec && size + line.size() > settings_.rotateBytes) {
        // Another program may write the same log (nemadesk beside nemacli acquire) and find
        // it full at the same moment. One of them rotates it, under a lock both take, and
        // the other then finds the new file; two rotations would push a kept log out.
        fs::path lockFile = settings_.file;
        lockFile += ".lock";
        auto turn = FileLock::Take(lockFile);
        if (!turn) {
            return MakeError(turn.error());
        }
        const auto now = fs::file_size(settings_.file, ec);
        if (!ec && now + line.size() > settings_.rotateBytes) {
            auto rotated = rotate();
            if (!rotated) {
                return rotated;
            }
        }
    }
    return AppendBlock(settings_.file, line);
}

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
