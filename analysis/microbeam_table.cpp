/*
 * Splits the microbeam table into blocks and adds up their activities. MicrobeamActivityTotal goes
 * through ReadMicrobeamTable, so both see the same lines.
 */
#include "analysis/microbeam_table.h"

#include <string_view>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

util::Expected<std::vector<MicrobeamBlock>>
ReadMicrobeamTable(const std::string& acquisitionFolder) {
    auto lines =
        util::ReadLines(util::PathFromUtf8(util::JoinPath(acquisitionFolder, kMicrobeamTableFile)));
    if (!lines) {
        return util::MakeError(lines.error());
    }
    std::vector<MicrobeamBlock> blocks;
    long long number = 0;
    for (const std::string& line : *lines) {
        // Counted before the empty-line test, so error texts give the position in the file.
        ++number;
        if (line.empty()) {
            continue;
        }
        MicrobeamBlock b;
        b.lineNumber = number;
        b.text = line;
        const size_t blank = line.find(' ');
        // "10;20 7.5" gives frames "10;20" and activity 7.5. Without a blank, blank is npos and
        // the whole line becomes frames.
        b.frames = line.substr(0, blank);
        if (blank != std::string::npos) {
            b.activity = util::LeadingNumber(std::string_view(line).substr(blank));
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

long long MicrobeamActivityTotal(const std::string& acquisitionFolder) {
    auto blocks = ReadMicrobeamTable(acquisitionFolder);
    if (!blocks) {
        return 0;
    }
    double sum = 0;
    for (const auto& b : *blocks) {
        sum += b.activity;
    }
    // Rounded once, after summing, so fractions add up: three times 0.4 gives 1.
    return util::RoundToInteger(sum);
}

} // namespace nd::analysis
