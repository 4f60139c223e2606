/*
 * Replacing and removing are loops around one platform call that reports through std::error_code:
 * success, or an error that waiting would not cure, ends the loop at once, while a file held by
 * another program is tried again after a pause. Copying is built on replacing: the data first goes
 * to a specially named sibling of the target, which is then renamed over it under the same retry
 * rules. Failures come back as a Status whose text names a file and the reason.
 */
#include "util/file_ops.h"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "util/paths.h"
#include "util/text_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace nd::util {

namespace fs = std::filesystem;

namespace {

// Atomic, so that two threads copying to the same target draw different numbers and do not share a
// temporary file.
std::atomic<unsigned> g_copyCounter{0};

void Pause(const RetryPolicy& retry) {
    if (retry.pause) {
        retry.pause(retry.pauseMs);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(retry.pauseMs));
    }
}

// Errors that mean "another program holds the file": worth waiting for.
bool HeldByOther(const std::error_code& ec) {
#ifdef _WIN32
    // The codes below have their meaning only in the system category, so the category is checked
    // before the value.
    if (ec.category() == std::system_category()) {
        switch (ec.value()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return true;
        default:
            return false;
        }
    }
    return false;
#else
    // POSIX systems rename over and remove files whoever has them open.
    (void)ec;
    return false;
#endif
}

std::string Reason(const std::error_code& ec) {
    if (HeldByOther(ec)) {
        return "the file is open in another program (" + ec.message() + ")";
    }
    return ec.message();
}

std::error_code RenameOver(const fs::path& source, const fs::path& target) {
#ifdef _WIN32
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // that a reader could catch half done.
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
#else
    std::error_code ec;
    fs::rename(source, target, ec);
    return ec;
#endif
}

std::error_code Remove(const fs::path& path) {
#ifdef _WIN32
    if (::DeleteFileW(path.c_str())) {
        return {};
    }
    const DWORD err = ::GetLastError();
    // A file that is already gone counts as removed. This matches fs::remove, which leaves ec
    // clear for a missing file.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
        return {};
    }
    return std::error_code(static_cast<int>(err), std::system_category());
#else
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
#endif
}

// The name stays in the target's folder so that the later rename does not cross volumes. The
// process id separates processes and the counter separates calls: for report.csv in process 812
// the first copy is report.csv.copy812_0, the next report.csv.copy812_1.
fs::path CopySibling(const fs::path& target) {
#ifdef _WIN32
    const unsigned long pid = ::GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    fs::path name = target.filename();
    name += ".copy" + std::to_string(pid) + "_" + std::to_string(g_copyCounter++);
    return target.parent_path() / name;
}

} // namespace

Status ReplaceFile(const fs::path& source, const fs::path& target, const RetryPolicy& retry) {
    std::error_code ec;
    for (int attempt = 1;; ++attempt) {
        ec = RenameOver(source, target);
        // Attempts count from 1: with the default policy a file that stays held is tried 10 times
        // with 9 pauses of 50 ms, about 450 ms in all. A policy of 0 attempts still gives one try.
        if (!ec || !HeldByOther(ec) || attempt >= retry.attempts) {
            break;
        }
        Pause(retry);
    }
    if (ec) {
        return MakeError(DescribeFileError(target, "cannot be replaced: " + Reason(ec)));
    }
    return {};
}

Status CopyFileOver(const fs::path& source, const fs::path& target, const RetryPolicy& retry) {
    const fs::path temp = CopySibling(target);
    std::error_code ec;
    // A fresh name: copying onto an existing file is what fails on some runtimes.
    fs::copy_file(source, temp, fs::copy_options::none, ec);
    if (ec) {
        Remove(temp);
        // A separate error code keeps the copy's own message in ec. The source is checked only
        // after the failure, to decide which file the message names.
        std::error_code exists;
        if (!fs::is_regular_file(source, exists)) {
            return MakeError(DescribeFileError(source, "cannot be copied: not found"));
        }
        return MakeError(DescribeFileError(target, "cannot be written: " + ec.message()));
    }
    Status replaced = ReplaceFile(temp, target, retry);
    if (!replaced) {
        // ReplaceFile leaves its source in place when it fails, so the sibling has to be dropped
        // here.
        Remove(temp);
    }
    return replaced;
}

Status RemoveFile(const fs::path& path, const RetryPolicy& retry) {
    std::error_code ec;
    for (int attempt = 1;; ++attempt) {
        ec = Remove(path);
        if (!ec || !HeldByOther(ec) || attempt >= retry.attempts) {
            break;
        }
        Pause(retry);
    }
    if (ec) {
        return MakeError(DescribeFileError(path, "cannot be removed: " + Reason(ec)));
    }
    return {};
}

} // namespace nd::util
