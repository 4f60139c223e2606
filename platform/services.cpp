/*
 * Holds the platform differences in program names: the .exe suffix, the full path of system tools
 * and the comparison that process starters use to find what they started. Outside Windows names
 * pass through unchanged and compare exactly.
 */
#include "platform/services.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nd::platform {

std::string ExecutableName(const std::string& baseName) {
#ifdef _WIN32
    return baseName + ".exe";
#else
    return baseName;
#endif
}

std::string SystemProgram(const std::string& fileName) {
#ifdef _WIN32
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // On success n excludes the terminator; a value of MAX_PATH or more is the size needed, with
    // no usable path in the buffer.
    if (n == 0 || n >= MAX_PATH) {
        // No system folder to name: a path that cannot be started, never a search.
        return "\\" + fileName;
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(n), utf8.data(), bytes, nullptr,
                        nullptr);
    return utf8 + "\\" + fileName;
#else
    return fileName;
#endif
}

bool IsProgramNamed(const std::string& fileName, const std::string& name) {
#ifdef _WIN32
    // Windows file names ignore case, and the started file carries ".exe".
    const auto same = [](const std::string& a, const std::string& b) {
        // The size test must come first, since std::equal reads as many characters from b as a
        // has. "LinkPort.EXE" matches "linkport" through the second comparison below.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    return same(fileName, name) || same(fileName, ExecutableName(name));
#else
    return fileName == name;
#endif
}

} // namespace nd::platform
