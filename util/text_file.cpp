#include "util/text_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "util/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nd::util {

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        return MakeError(DescribeFileError(path, exists ? "cannot be opened" : "not found"));
    }
    std::string content;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size > 0) {
        content.resize(static_cast<size_t>(size));
        in.seekg(0, std::ios::beg);
        in.read(content.data(), size);
        content.resize(static_cast<size_t>(in.gcount()));
    }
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

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text.append(l);
        text.append("\r\n");
    }
    return text;
}

namespace {

std::atomic<unsigned> g_tempCounter{0};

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
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return MakeError(DescribeFileError(path, "cannot be written"));
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return MakeError(DescribeFileError(path, "write error (disk full?)"));
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return MakeError(DescribeFileError(path, "cannot be replaced: " + ec.message()));
    }
    return {};
}

Status WriteLinesCrLf(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    return WriteFileAtomic(path, JoinLinesCrLf(lines));
}

Status AppendBlock(const std::filesystem::path& path, std::string_view block) {
#ifdef _WIN32
    HANDLE h = CreateFileW(path.wstring().c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return MakeError(DescribeFileError(path, "cannot be opened for appending"));
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != block.size()) {
        return MakeError(DescribeFileError(path, "append failed"));
    }
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return MakeError(DescribeFileError(path, std::strerror(errno)));
    }
    // A block cut short (a full disk takes part of it, then refuses the rest) is cut off
    // again, so the file never ends in half a block.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < block.size()) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            if (done > 0 && before >= 0 && ::ftruncate(fd, before) != 0) {
                // Nothing more can be done; the error below still reports the failure.
            }
            ::close(fd);
            return MakeError(DescribeFileError(path, std::strerror(err)));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
#endif
    return {};
}

} // namespace nd::util
