#include "files.h"

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nd::linkport {

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& text) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              n);
    }
    return out;
}

} // namespace
#endif

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    return ::_wfopen(Wide(path).c_str(), Wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool RemoveFile(const std::string& path) {
#ifdef _WIN32
    return ::DeleteFileW(Wide(path).c_str()) != 0;
#else
    return std::remove(path.c_str()) == 0;
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // A reader that holds the target open (nemadesk polling for it, a virus scanner)
    // blocks the replacement for a moment: try again briefly.
    const std::wstring wideFrom = Wide(from), wideTo = Wide(to);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD err = ::GetLastError();
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED &&
            err != ERROR_LOCK_VIOLATION) {
            return false;
        }
        ::Sleep(50);
    }
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

WriteResult WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size,
                           std::size_t bufferBytes) {
    // The temporary name keeps the folder and ends in neither .jpg nor .txt, so nobody
    // looking for frames or answers picks it up.
    const std::string temp = path + ".part";
    std::FILE* f = OpenFile(temp, "wb");
    if (!f)
        return WriteResult::CannotOpen;
    std::vector<char> buffer(bufferBytes);
    if (bufferBytes > 0)
        std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    const std::size_t written = size > 0 ? std::fwrite(data, 1, size, f) : 0;
    const bool closed = std::fclose(f) == 0;
    if (written != size || !closed) {
        std::remove(temp.c_str());
        return WriteResult::ShortWrite;
    }
    if (!RenameOver(temp, path)) {
        std::remove(temp.c_str());
        return WriteResult::CannotOpen;
    }
    return WriteResult::Written;
}

} // namespace nd::linkport
