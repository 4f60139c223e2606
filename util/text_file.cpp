/*
 * Reads come in as raw bytes and are split on LF afterwards, while writes take one of two routes:
 * a temporary sibling file that replaces the target, or an append that records the old length so
 * it can be cut back. The line functions are thin layers over the whole-file ones, and a single
 * block goes through the same path as several. Failures come back as values whose text names the
 * file the caller asked for. The only state shared between calls is the counter behind the
 * temporary names.
 */
#include "util/text_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "util/file_ops.h"
#include "util/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nd::util {

// Each pass finds the next LF and drops one CR directly before it. "a\r\n\nb" gives "a", "" and
// "b"; empty text gives no lines. A tail without LF is taken as it stands, so a CR at its end is
// kept.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        size_t end = lf;
        // Without the first test, a text that starts with LF would be read one byte before its
        // beginning.
        if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::string DescribeFileError(const std::filesystem::path& path, std::string_view reason) {
    return PathToUtf8(path) + ": " + std::string(reason);
}

Expected<std::string> ReadFile(const std::filesystem::path& path) {
    std::error_code ec;
    // A folder opens as a stream on some systems and reports an absurd size; it is named
    // as what it is rather than read.
    if (std::filesystem::is_directory(path, ec)) {
        return MakeError(DescribeFileError(path, "is not a file"));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The lookup only chooses the wording of the message; the open has already failed.
        const bool exists = std::filesystem::exists(path, ec);
        return MakeError(DescribeFileError(path, exists ? "cannot be opened" : "not found"));
    }
    // Read by streaming: the content decides the size, never a seek to the end.
    std::string content;
    char buffer[1 << 16];
    // The last read usually comes up short and fails, yet its bytes still count, hence the gcount
    // test. A file of 70000 bytes arrives as 65536 and then 4464; the next read delivers nothing
    // and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end also sets the stream's eof and fail bits, so only the bad bit tells a real
    // read error from a normal finish.
    if (in.bad()) {
        return MakeError(DescribeFileError(path, "read error"));
    }
    return content;
}

Expected<std::vector<std::string>> ReadLines(const std::filesystem::path& path) {
    auto content = ReadFile(path);
    if (!content) {
        return MakeError(content.error());
    }
    return SplitLines(*content);
}

// An empty list gives empty text. For lines that hold no LF themselves, SplitLines gives the same
// list back.
std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text.append(l);
        text.append("\r\n");
    }
    return text;
}

namespace {

// Atomic, so that two threads writing at once draw different numbers; the process id in the name
// keeps processes apart.
std::atomic<unsigned> g_tempCounter{0};

// The first call in process 1234 for "out.txt" gives "out.txt.tmp1234_0" in the same folder.
// Staying beside the target normally keeps both names on one volume, which a plain rename needs.
std::filesystem::path TemporarySibling(const std::filesystem::path& path) {
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    auto name = path.filename();
    name += ".tmp" + std::to_string(pid) + "_" + std::to_string(g_tempCounter++);
    return path.parent_path() / name;
}

} // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content) {
    const auto temp = TemporarySibling(path);
    {
        // The inner scope closes the stream before the replacement below, since Windows can refuse
        // to move a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return MakeError(DescribeFileError(path, "cannot be written"));
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Flushing here brings a failed write to light while it can still be reported; the
        // destructor would swallow it.
        out.flush();
        if (!out) {
            // Closed first, because Windows can refuse to delete an open file.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return MakeError(DescribeFileError(path, "write error (disk full?)"));
        }
    }
    Status replaced = ReplaceFile(temp, path);
    if (!replaced) {
        // A failed cleanup has its own error code, so the caller still gets the reason the
        // replacement failed.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return replaced;
}

Status WriteLinesCrLf(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    return WriteFileAtomic(path, JoinLinesCrLf(lines));
}

namespace {

// A file opened for appending; closed when dropped.
class AppendHandle {
public:
    AppendHandle() = default;
    // A copy would close the same handle twice. With copying deleted there is no move either, so a
    // vector of these must get its full size when it is built.
    AppendHandle(const AppendHandle&) = delete;
    AppendHandle& operator=(const AppendHandle&) = delete;
    ~AppendHandle() {
#ifdef _WIN32
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
#else
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }

    Status open(const std::filesystem::path& path) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            return MakeError(DescribeFileError(path, "is not a file"));
        }
#ifdef _WIN32
        h_ = CreateFileW(path.wstring().c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h_ == INVALID_HANDLE_VALUE) {
            return MakeError(DescribeFileError(path, "cannot be opened for appending"));
        }
        LARGE_INTEGER size{};
        // If the size cannot be read, before_ stays -1 and rollBack leaves the file alone.
        if (GetFileSizeEx(h_, &size)) {
            before_ = size.QuadPart;
        }
#else
        // O_APPEND puts each write at the current end of the file, even if another process has
        // added to it since. O_CLOEXEC keeps the descriptor out of programs started by exec.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return MakeError(DescribeFileError(path, std::strerror(errno)));
        }
        // Seeking serves only to learn the length, as O_APPEND decides where writes land. On
        // something that cannot seek the result is -1, which is also the mark for unknown.
        before_ = ::lseek(fd_, 0, SEEK_END);
#endif
        return {};
    }

    // Cuts the file back to its length before this append: a block that a full disk took
    // only part of must not stay behind as half a block.
    void rollBack() {
        if (before_ < 0) {
            return;
        }
#ifdef _WIN32
        LARGE_INTEGER at{};
        at.QuadPart = before_;
        if (SetFilePointerEx(h_, at, nullptr, FILE_BEGIN)) {
            SetEndOfFile(h_);
        }
#else
        if (::ftruncate(fd_, static_cast<off_t>(before_)) != 0) {
            // Nothing more can be done; the caller reports the failed append.
        }
#endif
    }

    Status write(const std::filesystem::path& path, std::string_view block) {
#ifdef _WIN32
        DWORD written = 0;
        const BOOL ok =
            WriteFile(h_, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
        if (!ok || written != block.size()) {
            return MakeError(DescribeFileError(path, "append failed"));
        }
#else
        size_t done = 0;
        // The system may take fewer bytes than offered, so the loop goes on from the first byte
        // not yet taken. A call interrupted by a signal before it wrote anything is simply
        // repeated. An empty block makes no call at all.
        while (done < block.size()) {
            const ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return MakeError(DescribeFileError(path, std::strerror(errno)));
            }
            done += static_cast<size_t>(n);
        }
#endif
        return {};
    }

private:
#ifdef _WIN32
    HANDLE h_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    long long before_ = -1; // the length before the append; -1 when unknown
};

} // namespace

Status AppendBlock(const std::filesystem::path& path, std::string_view block) {
    return AppendBlocks({{path, block}});
}

// Works in two passes, opening everything before writing anything. All starting lengths are
// therefore recorded before the first write, and a path listed twice has the same length in both
// handles. Handles close themselves on every return.
Status AppendBlocks(const std::vector<std::pair<std::filesystem::path, std::string_view>>& blocks) {
    std::vector<AppendHandle> handles(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (auto s = handles[i].open(blocks[i].first); !s) {
            return s;
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (auto s = handles[i].write(blocks[i].first, blocks[i].second); !s) {
            // All or none: the blocks already appended go as well.
            for (size_t j = 0; j <= i; ++j) {
                // The range includes the block that failed, since part of it may already be in its
                // file.
                handles[j].rollBack();
            }
            return s;
        }
    }
    return {};
}

} // namespace nd::util
