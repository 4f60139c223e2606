#include "files.h"

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nd::linkport {

namespace {

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

} // namespace

WriteResult WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size,
                           std::size_t bufferBytes) {
    // The temporary name keeps the folder and ends in neither .jpg nor .txt, so nobody
    // looking for frames or answers picks it up.
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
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
    if (!ReplaceFile(temp, path)) {
        std::remove(temp.c_str());
        return WriteResult::CannotOpen;
    }
    return WriteResult::Written;
}

} // namespace nd::linkport
