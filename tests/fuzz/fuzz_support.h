#pragma once
// Shared by the fuzz targets: a scratch folder of this process for the readers that take
// a folder rather than bytes, and a way to put an input there under a file's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace nd::fuzz {

// One folder per process, in memory where the system offers it (the readers are run
// many thousands of times a second), removed when the process ends. The path is never
// destroyed: the removal at exit runs after the destructors of statics made before it.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path* const folder = [] {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        auto* dir = new fs::path(base / ("nd_fuzz_" + std::to_string(::getpid())));
        fs::create_directories(*dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return dir;
    }();
    return *folder;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Writes `content` as folder/name, replacing what was there.
inline void PutFile(const std::filesystem::path& folder, const std::string& name,
                    std::string_view content) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Removes every file of the folder, so each input starts from the same state.
inline void ClearFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

} // namespace nd::fuzz
