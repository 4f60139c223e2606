#pragma once
// An exclusive lock that several programs can take on one file: the lock is held on a
// file of its own beside what it guards (it is created when missing and left in place),
// so programs that share an installation folder (nemadesk and nemacli acquire) take turns
// at something only one of them may do at a time. Advisory: only those that take it are
// kept out.
#include <filesystem>

#include "util/expected.h"

namespace nd::util {

class FileLock {
public:
    // Waits until the lock on `path` is free and takes it; an error names the file.
    static Expected<FileLock> Take(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock(); // lets the lock go

private:
    FileLock() = default;
    void release();

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace nd::util
