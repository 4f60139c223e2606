#pragma once
// A file of unknown length written under a temporary name beside its target and renamed
// over it only when the writer commits, so a reader never sees a half-written file, a
// failed pass leaves the old file as it was, and the whole text never sits in memory.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace nd::util {

class PendingFile {
public:
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool opened() const { return file_.is_open(); }
    // Text appended here is written out in large pieces; call maybeFlush() afterwards.
    std::string& buffer() { return buffer_; }
    void append(std::string_view text) {
        buffer_.append(text);
        maybeFlush();
    }
    // The text followed by CR LF.
    void line(std::string_view text = {}) {
        buffer_.append(text);
        buffer_.append("\r\n");
        maybeFlush();
    }
    void maybeFlush() {
        if (buffer_.size() >= kFlushSize) {
            flush();
        }
    }
    // Closes the file and renames it over the target; on failure nothing is left.
    Status commit();
    // Drops what was written; the target stays as it was.
    void discard();

private:
    static constexpr size_t kFlushSize = 1 << 20;
    void flush();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::ofstream file_;
    std::string buffer_;
    bool failed_ = false;
    bool committed_ = false;
};

} // namespace nd::util
