#pragma once
// Paths are texts in UTF-8 throughout the system; these helpers join them with the
// platform's separator and convert to and from std::filesystem::path.
#include <filesystem>
#include <string>
#include <string_view>

namespace nd::util {

#ifdef _WIN32
inline constexpr char kNativeSeparator = '\\';
#else
inline constexpr char kNativeSeparator = '/';
#endif

// base + separator + name; no doubled separator when base already ends with one.
std::string JoinPath(std::string_view base, std::string_view name);
template <typename... Rest>
std::string JoinPath(std::string_view base, std::string_view name, Rest&&... rest) {
    return JoinPath(JoinPath(base, name), std::forward<Rest>(rest)...);
}

// The path without trailing separators (a root keeps its separator).
std::string TrimTrailingSeparators(std::string_view path);

std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

} // namespace nd::util
