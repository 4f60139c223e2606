#pragma once
// Replacing, copying over and removing files in ways that hold on Windows as on POSIX
// systems. On Windows a file that another program holds open (a spreadsheet showing a
// report, a virus scanner, one of our own readers) can be neither renamed over nor
// deleted for a while; these helpers retry briefly and then say which file is held,
// rather than leaving an old file to pass for a new one.
#include <filesystem>
#include <functional>

#include "util/expected.h"

#ifdef _WIN32
// <windows.h> maps ReplaceFile to its own ReplaceFileW; included here first, the name
// is freed for good in every file that uses these helpers.
#include <windows.h>
#undef ReplaceFile
#endif

namespace nd::util {

// Called between attempts with the pause in milliseconds; tests pass their own.
using RetryPause = std::function<void(int milliseconds)>;

struct RetryPolicy {
    int attempts = 10;
    int pauseMs = 50;
    RetryPause pause; // empty: sleep
};

// Puts the finished file `source` in the place of `target` in one step (rename with
// replace; on Windows MoveFileExW, written through to disk). `source` should sit in the
// target's folder. On failure `source` is left where it was, for the caller to remove.
Status ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                   const RetryPolicy& retry = {});

// Copies `source` to `target`, replacing an existing target whole: the copy is made
// beside the target and then put in its place, so a reader sees the old or the new file.
Status CopyFileOver(const std::filesystem::path& source, const std::filesystem::path& target,
                    const RetryPolicy& retry = {});

// Removes a file; a missing file is no error. Fails, naming the file, when it stays.
Status RemoveFile(const std::filesystem::path& path, const RetryPolicy& retry = {});

} // namespace nd::util
