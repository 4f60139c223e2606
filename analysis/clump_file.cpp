/*
 * Turns clump records into semicolon-separated text and back. EncodeClumpLines and ParseClumpText
 * share one six-field order, so a change to one needs the same change in the other. ReadClumpFile
 * loads a folder's file and hands the whole text to the parser, which stops at the first bad line
 * and then returns no records.
 */
#include "analysis/clump_file.h"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

std::string EncodeClumpLines(const std::vector<ClumpRecord>& clumps) {
    std::string out;
    for (const auto& c : clumps) {
        out += std::to_string(c.frame) + ';' + std::to_string(c.x) + ';' + std::to_string(c.y) +
               ';' + std::to_string(c.pixels) + ';' + std::to_string(c.parts) + ';' +
               std::to_string(c.animals) + "\r\n";
    }
    return out;
}

util::Expected<std::vector<ClumpRecord>> ParseClumpText(const std::string& text,
                                                        const std::string& fileName) {
    std::vector<ClumpRecord> out;
    size_t at = 0;
    long lineNo = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            break; // still being written
        }
        // Empty lines are counted before they are skipped, so the number in an error matches the
        // line in the file.
        ++lineNo;
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        long values[6] = {};
        const char* p = line.data();
        const char* stop = line.data() + line.size();
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            const auto r = std::from_chars(p, stop, values[i]);
            // A field counts only if its number ends exactly at a ";", or at the line end for the
            // sixth. "7;10;20;300;2;3" passes, while a seventh field or a blank before a number
            // fails. The upper limit also keeps the casts to int below from overflowing.
            ok = r.ec == std::errc() && values[i] >= 0 && values[i] <= 16777215 &&
                 (i == 5 ? r.ptr == stop : r.ptr < stop && *r.ptr == ';');
            p = r.ptr + 1;
        }
        if (!ok || values[5] < 1) {
            return util::MakeError(fileName + ": line " + std::to_string(lineNo) +
                                   ": expected frame;x;y;pixels;parts;animals as whole numbers "
                                   "(animals at least 1), found \"" +
                                   std::string(line) + "\"");
        }
        out.push_back({values[0], static_cast<int>(values[1]), static_cast<int>(values[2]),
                       static_cast<int>(values[3]), static_cast<int>(values[4]),
                       static_cast<int>(values[5])});
    }
    return out;
}

util::Expected<std::vector<ClumpRecord>> ReadClumpFile(const std::string& acquisitionFolder) {
    const std::string name = util::JoinPath(acquisitionFolder, kClumpFile);
    const auto path = util::PathFromUtf8(name);
    std::error_code ec;
    // With an error code the check does not throw; a false answer gives an empty list, not an
    // error.
    if (!std::filesystem::exists(path, ec)) {
        return std::vector<ClumpRecord>{};
    }
    auto text = util::ReadFile(path);
    if (!text) {
        return util::MakeError(text.error());
    }
    return ParseClumpText(*text, name);
}

} // namespace nd::analysis
