/*
 * Maps a tool's plain name to its file name on this platform and compares the two.
 */
#include "platform/services.h"

#include <algorithm>
#include <cctype>

namespace nd::platform {

std::string ExecutableName(const std::string& baseName) {
#ifdef _WIN32
    return baseName + ".exe";
#else
    return baseName;
#endif
}

bool IsProgramNamed(const std::string& fileName, const std::string& name) {
#ifdef _WIN32
    // Windows file names ignore case, and the started file carries ".exe".
    const auto same = [](const std::string& a, const std::string& b) {
        // The size check comes first because std::equal reads as many characters from b as a has.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Both spellings match: LinkPort.EXE is found by linkport and by linkport.exe.
    return same(fileName, name) || same(fileName, ExecutableName(name));
#else
    return fileName == name;
#endif
}

} // namespace nd::platform
