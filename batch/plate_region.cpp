/*
 * Reads the region as text, from the acquisition's file or else the installation's, and turns the
 * four texts into numbers in a separate step. Keeping them as text lets a screen show and edit
 * them as they were written.
 */
#include "batch/plate_region.h"

#include <algorithm>
#include <filesystem>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::batch {

util::Expected<RegionTexts> ReadRegionTexts(const std::string& acquisitionFolder,
                                            const std::string& installFolder, RegionTexts texts) {
    std::filesystem::path file =
        util::PathFromUtf8(util::JoinPath(acquisitionFolder, "training.dat"));
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        file = util::PathFromUtf8(util::JoinPath(installFolder, "training.dat"));
        if (!std::filesystem::exists(file, ec)) {
            // Without a file the built-in defaults come back, not the texts passed in.
            return RegionTexts{};
        }
    }
    auto lines = util::ReadLines(file);
    if (!lines) {
        return util::MakeError(lines.error());
    }
    for (const auto& line : *lines) {
        // "xs 335,5" gives key "xs" and value "335.5". A line without a space is all key, so "xs"
        // alone sets an empty text; when a key repeats, the last line wins.
        const auto space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        std::replace(value.begin(), value.end(), ',', '.');
        if (key == "xs") {
            texts.x1 = value;
        } else if (key == "xe") {
            texts.x2 = value;
        } else if (key == "ys") {
            texts.y1 = value;
        } else if (key == "ye") {
            texts.y2 = value;
        }
    }
    return texts;
}

PlateRegion RegionFromTexts(const RegionTexts& t) {
    return {util::LeadingNumber(t.x1), util::LeadingNumber(t.x2), util::LeadingNumber(t.y1),
            util::LeadingNumber(t.y2)};
}

} // namespace nd::batch
