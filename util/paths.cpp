#include "util/paths.h"

#include "util/wide_text.h"

namespace nd::util {

namespace {
bool IsSeparator(char c) {
    return c == '/' || c == kNativeSeparator;
}
} // namespace

std::string JoinPath(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && !IsSeparator(out.back())) {
        out.push_back(kNativeSeparator);
    }
    out.append(name);
    return out;
}

std::string TrimTrailingSeparators(std::string_view path) {
    std::string out(path);
    while (out.size() > 1 && IsSeparator(out.back())) {
        out.pop_back();
    }
    return out;
}

// Never throws: a text that is not valid UTF-8 still names some file (whose opening then
// fails with a message naming it) instead of ending the program.
std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(Utf8ToWide(text));
#else
    // File names are bytes here; they pass through unchanged.
    return std::filesystem::path(std::string(text));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return WideToUtf8(path.native());
#else
    return path.native();
#endif
}

} // namespace nd::util
