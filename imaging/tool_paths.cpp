/*
 * Turns tool arguments into folders, options and numbers. ParseGluedOptions sorts arguments whose
 * value is attached to the key, such as -s4, and OptionNumber reads the last value given for a
 * key.
 */
#include "imaging/tool_paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "util/paths.h"

namespace nd::imaging {

std::string NativeSeparators(std::string_view path) {
    std::string out(path);
#ifndef _WIN32
    // Elsewhere than on Windows a backslash is an ordinary character in a name and would not split
    // the path.
    std::replace(out.begin(), out.end(), '\\', '/');
#endif
    return out;
}

std::string AcquisitionFolderOf(std::string_view framePath) {
    const auto file = util::PathFromUtf8(NativeSeparators(framePath));
    auto folder = file.parent_path();
    std::string name = util::PathToUtf8(folder.filename());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // One img level is dropped, in upper or lower case: run/Img/1.jpg gives run. A bare file name
    // leaves an empty folder, returned as a dot.
    if (name == "img") {
        folder = folder.parent_path();
    }
    std::string text = util::PathToUtf8(folder);
    return text.empty() ? std::string(".") : text;
}

std::optional<std::string> GluedOptions::last(const std::string& key) const {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.back();
}

util::Expected<GluedOptions> ParseGluedOptions(const std::vector<std::string>& args,
                                               const std::vector<std::string>& keys,
                                               std::vector<std::string>* unknown) {
    GluedOptions out;
    for (const auto& arg : args) {
        // A lone dash is positional, while -5 counts as an option and needs a matching key.
        if (arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        const std::string_view body = std::string_view(arg).substr(1);
        const std::string* best = nullptr;
        for (const auto& key : keys) {
            // The longest matching key wins whatever the order of keys: with s and sc, -sc4 is sc
            // with value 4.
            if (body.substr(0, key.size()) == key && (!best || key.size() > best->size())) {
                best = &key;
            }
        }
        if (!best) {
            if (unknown) {
                unknown->push_back(arg);
                continue;
            }
            return util::MakeError("unknown option " + arg);
        }
        // Repeated options keep their order, and a key without a value stores an empty string.
        out.values[*best].push_back(std::string(body.substr(best->size())));
    }
    return out;
}

util::Expected<double> OptionNumber(const GluedOptions& options, const std::string& key) {
    const auto text = options.last(key);
    if (!text) {
        return util::MakeError("missing option -" + key);
    }
    const char* begin = text->c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use, so 12px is refused by its end position.
    // Empty text would pass that test, and inf or nan would parse, hence the other two checks.
    if (text->empty() || end != begin + text->size() || !std::isfinite(v)) {
        return util::MakeError("option -" + key + " has no valid number: \"" + *text + "\"");
    }
    return v;
}

} // namespace nd::imaging
