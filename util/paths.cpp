#include "util/paths.h"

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

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

} // namespace nd::util
