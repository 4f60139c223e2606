#pragma once
// Command-line and path conventions shared by the image tools.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace nd::imaging {

// Paths written by the Windows pipeline use "\"; elsewhere it is turned into "/".
std::string NativeSeparators(std::string_view path);

// The acquisition folder of a frame file: the folder above "img" when the file lies in
// an "img" folder, otherwise the folder holding the file (the preview case).
std::string AcquisitionFolderOf(std::string_view framePath);

// Options glued to their key as the pipeline writes them ("-xs335", "-ti12", "-q").
// Each argument must start with "-" and one of the known keys (the longest matching key
// wins); the rest of the argument is the value. Repeated keys keep every value in order.
// Arguments that do not start with "-" are returned as positional.
struct GluedOptions {
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> positional;

    bool has(const std::string& key) const { return values.count(key) > 0; }
    // The last value of a key.
    std::optional<std::string> last(const std::string& key) const;
};
// An unknown option is an error, or, with `unknown`, collected there and skipped.
util::Expected<GluedOptions> ParseGluedOptions(const std::vector<std::string>& args,
                                               const std::vector<std::string>& keys,
                                               std::vector<std::string>* unknown = nullptr);

// A whole option value read as a number; refuses "", "abc" and "12x".
util::Expected<double> OptionNumber(const GluedOptions& options, const std::string& key);

} // namespace nd::imaging
