/*
 * Finds the frames of a folder and builds their paths. JpgNames supplies the sorted candidate
 * names, from which the finders take a FramePrefix or the highest number; FramePath then appends a
 * number to that prefix. A folder without matching names gives nullopt.
 */
#include "batch/image_set.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "util/numbers.h"
#include "util/paths.h"

namespace nd::batch {

namespace fs = std::filesystem;

namespace {

bool EndsWithJpg(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

// File names in the folder, sorted so "first file found" does not depend on the order
// the file system happens to list them in.
std::vector<std::string> JpgNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list instead of an exception; an error on the
    // way ends the listing with the names found so far.
    for (fs::directory_iterator it(util::PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) {
            continue;
        }
        auto name = util::PathToUtf8(it->path().filename());
        if (EndsWithJpg(name) && name.find('f') != std::string::npos) {
            names.push_back(std::move(name));
        }
    }
    // This is text order: f1.jpg, f10.jpg, f2.jpg.
    std::sort(names.begin(), names.end());
    return names;
}

FramePrefix PrefixOf(const std::string& folder, const std::string& filePrefix) {
    return {util::JoinPath(folder, filePrefix), filePrefix};
}

} // namespace

std::optional<FramePrefix> FindPrefixOneDigit(const std::string& folder) {
    for (const auto& name : JpgNames(folder)) {
        // "*f?.jpg": any text, "f", one character, ".jpg".
        if (name.size() >= 6 && name[name.size() - 6] == 'f') {
            // Dropping five characters removes the digit and ".jpg": c1_1_1_1f3.jpg leaves
            // c1_1_1_1f.
            return PrefixOf(folder, name.substr(0, name.size() - 5));
        }
    }
    return std::nullopt;
}

std::optional<FramePrefix> FindPrefixFrameZero(const std::string& folder) {
    for (const auto& name : JpgNames(folder)) {
        if (name.size() >= 6 && name.compare(name.size() - 6, 6, "f0.jpg") == 0) {
            return PrefixOf(folder, name.substr(0, name.size() - 5));
        }
    }
    return std::nullopt;
}

std::optional<FrameRange> FindFrameRange(const std::string& folder) {
    const auto names = JpgNames(folder);
    if (names.empty()) {
        return std::nullopt;
    }
    FrameRange range;
    // The cut is at the first "f", not five characters from the end: cf1_f3.jpg gives "cf" here
    // and "cf1_f" in the finders above.
    range.prefix = PrefixOf(folder, names.front().substr(0, names.front().find('f') + 1));
    for (const auto& name : names) {
        const auto f = name.find('f');
        // JpgNames admits only names with an "f" before ".jpg", so the length cannot wrap below
        // zero. For c1_1_1_1f17m.jpg it is 16 - 4 - 9 = 3, giving "17m".
        const auto number = name.substr(f + 1, name.size() - 4 - (f + 1));
        range.highest = std::max(
            range.highest, static_cast<int>(util::RoundToInteger(util::LeadingNumber(number))));
    }
    return range;
}

std::string FramePath(const FramePrefix& prefix, int n) {
    return prefix.path + std::to_string(n) + ".jpg";
}

std::string MovedFramePath(const FramePrefix& prefix, int n) {
    return prefix.path + std::to_string(n) + "m.jpg";
}

std::string AcquisitionFolderOfImages(const std::string& folder) {
    // With a trailing separator the last path component would be empty and "run1/img/" would not
    // be recognised; trimmed, it gives "run1".
    const std::string trimmed = util::TrimTrailingSeparators(folder);
    const auto parent = util::PathFromUtf8(trimmed);
    if (parent.filename() == "img") {
        return util::PathToUtf8(parent.parent_path());
    }
    return trimmed;
}

} // namespace nd::batch
