/*
 * Cuts name, date and time out of an acquisition folder name by fixed character positions and
 * formats small report pieces. The folder name is not checked against its pattern.
 */
#include "analysis/report_text.h"

#include "util/numbers.h"

namespace nd::analysis {

namespace {
// Characters from..from+count-1 (1-based), cut at the end of the text.
std::string Mid(std::string_view s, size_t from, size_t count) {
    // substr throws when its start lies past the end, as position 10 would in a 4-character name.
    if (from > s.size()) {
        return {};
    }
    return std::string(s.substr(from - 1, count));
}
} // namespace

std::string FolderNameOf(std::string_view path) {
    // Trailing separators would otherwise leave an empty last component.
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.remove_suffix(1);
    }
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string AcquisitionNameOf(std::string_view path) {
    const std::string name = FolderNameOf(path);
    // "yyyymmdd_hhmm_" takes 14 characters, so the rest starts at index 14.
    return name.size() > 14 ? name.substr(14) : std::string();
}

std::string AcquisitionDateOf(std::string_view path) {
    const std::string name = FolderNameOf(path);
    // The hyphens stay even when the parts are empty: an empty name gives "--".
    return Mid(name, 1, 4) + "-" + Mid(name, 5, 2) + "-" + Mid(name, 7, 2);
}

std::string AcquisitionTimeOf(std::string_view path) {
    const std::string name = FolderNameOf(path);
    return Mid(name, 10, 2) + ":" + Mid(name, 12, 2);
}

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::string SpotFraction(double part, double total, char separator) {
    return util::FormatFixed(total > 0 ? part / total : 0.0, 2, separator);
}

} // namespace nd::analysis
