/*
 * Collects text in memory, spills it in pieces to a .part file beside the target and renames that
 * file over the target on commit. A write error is only remembered when it happens and is reported
 * by commit, so callers can append without checking.
 */
#include "util/pending_file.h"

#include "util/file_ops.h"
#include "util/text_file.h"

namespace nd::util {

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target)) {
    temp_ = target_;
    temp_ += ".part";
    // A folder in the target's place could never be replaced: nothing is opened then.
    std::error_code ec;
    if (!std::filesystem::is_directory(target_, ec)) {
        file_.open(temp_, std::ios::binary | std::ios::trunc);
    }
    buffer_.reserve(kFlushSize + 4096);
}

void PendingFile::flush() {
    if (file_.is_open() && !buffer_.empty()) {
        file_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        if (!file_) {
            failed_ = true;
        }
    }
    // Cleared even when nothing could be written, so memory stays bounded while the caller goes on
    // appending.
    buffer_.clear();
}

Status PendingFile::commit() {
    flush();
    // Closing comes before the rename because it writes out the stream's last bytes and Windows
    // would refuse to move the open file. It also sets the fail state when no file was opened, so
    // a folder in the target's place ends in the error below.
    file_.close();
    if (failed_ || file_.fail()) {
        discard();
        return MakeError(DescribeFileError(target_, "cannot be written"));
    }
    Status replaced = ReplaceFile(temp_, target_);
    if (!replaced) {
        discard();
        return replaced;
    }
    // From here on discard, which the destructor also calls, no longer removes anything under the
    // temporary name.
    committed_ = true;
    return {};
}

void PendingFile::discard() {
    if (file_.is_open()) {
        file_.close();
    }
    if (!committed_) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

} // namespace nd::util
