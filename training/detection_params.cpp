/*
 * Converts between the "key value" lines of training.dat and an array of field texts indexed by
 * key, and builds the detector's option string from the same file. Loading goes from the file's
 * lines through ApplyTrainingLines into the array; saving goes through FormatTrainingFile to an
 * atomic write. The option string is made from the raw lines, not from the array, so a key outside
 * the name table still reaches the detector. Values stay text throughout and are parsed only where
 * a number is needed, as for moving the plate window. The functions share no state beyond their
 * arguments and the files in the given folder.
 */
#include "training/detection_params.h"

#include <algorithm>
#include <filesystem>

#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::training {

namespace {

// The position in this table is the key's number, so the order must match enum Key. The first 18
// names are also the ones the acquisition screen saves, so moving a name across that border
// changes what its file holds.
constexpr std::array<std::string_view, kWorkbenchKeys> kNames{
    "xs", "xe", "ys", "ye", "bs", "pl", "ph", "pt", "tl", "th", "tt", "ll",
    "lh", "lt", "al", "at", "mt", "mm", "gl", "gh", "gt", "dl", "dh", "dt"};

std::string Replace(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The last test leans on the enum's order: gl is 18, so it takes in the six keys from gl to dt,
// and a key added behind them would join the group.
bool DecimalKey(int key) {
    return key == tl || key == th || key == mt || key == mm || key >= gl;
}

std::filesystem::path In(const std::string& folder, const char* name) {
    return util::PathFromUtf8(util::JoinPath(folder, name));
}

// With the error_code overload a failing file system gives false instead of an exception. A
// directory of that name counts as absent too.
bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The source is read whole before the target is touched, so a failed read leaves the old target in
// place.
util::Status CopyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto data = util::ReadFile(from);
    if (!data) {
        return util::MakeError(data.error());
    }
    return util::WriteFileAtomic(to, *data);
}

} // namespace

std::string_view KeyName(int key) {
    return key >= 0 && key < kWorkbenchKeys ? kNames[static_cast<std::size_t>(key)] : "";
}

int KeyOf(std::string_view name) {
    for (int k = 0; k < kWorkbenchKeys; ++k) {
        if (kNames[static_cast<std::size_t>(k)] == name) {
            return k;
        }
    }
    return -1;
}

double DetectionParams::number(int key) const {
    return util::LeadingNumber((*this)[key]);
}

DetectionParams DefaultDetectionParams() {
    DetectionParams p;
    const std::array<const char*, kScreenKeys> values{"335", "1170", "215", "1035", "35",    "26",
                                                      "76",  "20",   "6.8", "9.5",  "20",    "16",
                                                      "25",  "20",   "10",  "50",   "31.25", "35"};
    for (int k = 0; k < kScreenKeys; ++k) {
        p[k] = values[static_cast<std::size_t>(k)];
    }
    return p;
}

DetectionParams InitialFieldTexts() {
    DetectionParams p;
    const std::array<const char*, kScreenKeys> values{"330", "1100", "200", "1000", "35", "0",
                                                      "0",   "20",   "0",   "0",    "20", "0",
                                                      "0",   "20",   "0",   "50",   "28", "35"};
    for (int k = 0; k < kScreenKeys; ++k) {
        p[k] = values[static_cast<std::size_t>(k)];
    }
    return p;
}

// Updates `params` rather than resetting it: a key that no line names keeps the value it had.
void ApplyTrainingLines(DetectionParams& params, const std::vector<std::string>& lines, int keys) {
    for (const auto& line : lines) {
        const auto space = line.find(' ');
        if (space == std::string::npos || space == 0) {
            continue;
        }
        std::string key = line.substr(0, space);
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        const int k = KeyOf(key);
        // With the default of 18 keys, a line such as "gl 5" (key 18) is dropped here, though its
        // name is known.
        if (k < 0 || k >= keys) {
            continue;
        }
        // Only the first space separates, so any further ones stay at the front of the value. The
        // comma is replaced for every key here, while FormatTrainingFile does so for the
        // DecimalKey ones alone.
        params[k] = Replace(line.substr(space + 1), ',', '.');
    }
}

util::Expected<LoadOutcome> LoadDetectionParams(const std::string& folder,
                                                DetectionParams& params) {
    const auto path = In(folder, kTrainingFile);
    if (!Exists(path)) {
        // `params` is filled before the save, so the caller has the defaults even when writing
        // them fails.
        params = DefaultDetectionParams();
        auto saved = SaveDetectionParams(folder, params);
        if (!saved) {
            return util::MakeError(saved.error());
        }
        return LoadOutcome::CreatedDefaults;
    }
    auto lines = util::ReadLines(path);
    if (!lines) {
        return util::MakeError(kReadError);
    }
    ApplyTrainingLines(params, *lines);
    return LoadOutcome::Loaded;
}

// An empty value still gets its line, the key followed by a space. A count above 24 is cut to the
// size of the name table.
std::string FormatTrainingFile(const DetectionParams& params, int keys) {
    util::LineWriter out;
    for (int k = 0; k < keys && k < kWorkbenchKeys; ++k) {
        const std::string value = DecimalKey(k) ? Replace(params[k], ',', '.') : params[k];
        out.line(std::string(KeyName(k)) + " " + value);
    }
    return out.text();
}

util::Status SaveDetectionParams(const std::string& installFolder, const DetectionParams& params) {
    const auto path = In(installFolder, kTrainingFile);
    auto written = util::WriteFileAtomic(path, FormatTrainingFile(params, kScreenKeys));
    if (!written) {
        return written;
    }
    // Copying the file just written keeps the two identical. If the first write fails,
    // training.def is not touched; if the copy fails, training.dat already holds the new values.
    return CopyOver(path, In(installFolder, kDefaultTrainingFile));
}

util::Status SaveDetectionParamsTo(const std::string& folder, const DetectionParams& params) {
    return util::WriteFileAtomic(In(folder, kTrainingFile),
                                 FormatTrainingFile(params, kWorkbenchKeys));
}

// A missing training file does not stop the descriptor's copy, but a failed training copy does.
// Where a source is absent, a copy already in `folder` stays as it is.
util::Status CopyTrainingInto(const std::string& installFolder, const std::string& folder) {
    const auto training = In(installFolder, kTrainingFile);
    if (Exists(training)) {
        auto copied = CopyOver(training, In(folder, kTrainingFile));
        if (!copied) {
            return copied;
        }
    }
    const auto descriptor = In(installFolder, kDescriptorFile);
    if (Exists(descriptor)) {
        return CopyOver(descriptor, In(folder, kDescriptorCopy));
    }
    return util::Status::Ok();
}

namespace {

// The length of the number at the start of `text` (an optional sign, then digits with at
// most one decimal point), or 0 when none stands there.
std::size_t NumberLength(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A sign or a point alone gives 0. "1.2.3" gives 3, stopping at the second point, and "1e5"
    // gives 1, as exponents are not part of the form.
    return digits > 0 ? i : 0;
}

// Plain ranges instead of std::isalpha, whose answer depends on the locale.
bool Letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

DetectorOptions DetectorOptionsFromLines(const std::vector<std::string>& lines,
                                         const std::string& file) {
    DetectorOptions options;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // The comma must go before the number is measured, or NumberLength would stop at it: "mt
        // 31,25" becomes "mt31.25" and is appended as " -mt31.25".
        std::string option = Replace(lines[n], ',', '.');
        option.erase(std::remove(option.begin(), option.end(), ' '), option.end());
        // The length is taken after the spaces are gone, so "t 5" counts as 2 and is skipped
        // without a warning.
        if (option.size() < 3) {
            continue;
        }
        // The detector gets only a key and a number from each line: the option text goes
        // on a command line and into a batch file, where any other character could end the
        // word or start another command.
        const std::string_view text = option;
        const std::size_t letters = static_cast<std::size_t>(
            std::find_if_not(text.begin(), text.end(), Letter) - text.begin());
        const std::size_t number = NumberLength(text.substr(letters));
        const char* reason = nullptr;
        if (letters == 0) {
            reason = "it does not start with a key of letters";
        } else if (number == 0) {
            // NumberLength starts right behind the letters. For "xs335x" it finds 2 letters and 3
            // number characters, 5 of 6, so the next test rejects the line instead of passing on
            // its valid front part.
            reason = "its key is not followed by a number";
        } else if (letters + number != text.size()) {
            reason = "the number after its key is followed by other text";
        }
        if (reason) {
            options.warnings.push_back(file + " line " + std::to_string(n + 1) + ": " + reason +
                                       "; the line is left out of the detector options");
            continue;
        }
        options.text += " -";
        options.text += text.substr(0, letters);
        options.text += text.substr(letters, number);
    }
    return options;
}

std::string DetectorArgsFromLines(const std::vector<std::string>& lines) {
    return DetectorOptionsFromLines(lines, kTrainingFile).text;
}

util::Expected<DetectorOptions> ReadDetectorOptions(const std::string& folder) {
    const auto path = In(folder, kTrainingFile);
    if (!Exists(path)) {
        return util::MakeError(util::PathToUtf8(path) +
                               ": file not found, the detector options cannot be built");
    }
    auto lines = util::ReadLines(path);
    if (!lines) {
        return util::MakeError(lines.error());
    }
    return DetectorOptionsFromLines(*lines, util::PathToUtf8(path));
}

util::Expected<std::string> DetectorArgs(const std::string& folder) {
    auto options = ReadDetectorOptions(folder);
    if (!options) {
        return util::MakeError(options.error());
    }
    for (const auto& warning : options->warnings) {
        util::Log(util::LogLevel::Warning, "training", warning);
    }
    // `text` is a member of the result, not a local variable, so it would be copied without the
    // move.
    return std::move(options->text);
}

// Both edges move together, so the window keeps its size. At the limit the window comes back
// unchanged.
PlateWindow NudgeWindow(PlateWindow w, Nudge direction) {
    switch (direction) {
    case Nudge::Left:
        if (w.xs > 0) {
            w.xs -= 5;
            w.xe -= 5;
        }
        break;
    case Nudge::Right:
        if (w.xe < 1600) {
            w.xs += 5;
            w.xe += 5;
        }
        break;
    case Nudge::Up:
        if (w.ys > 0) {
            w.ys -= 5;
            w.ye -= 5;
        }
        break;
    case Nudge::Down:
        if (w.ye < 1200) {
            w.ys += 5;
            w.ye += 5;
        }
        break;
    }
    return w;
}

void NudgeWindow(DetectionParams& params, Nudge direction) {
    const PlateWindow before{params.number(xs), params.number(xe), params.number(ys),
                             params.number(ye)};
    const PlateWindow after = NudgeWindow(before, direction);
    // Only edges that moved are rewritten, so the other fields keep their text exactly as typed.
    // Moving "330" and "1100" left gives "325" and "1095" and leaves ys and ye alone.
    const auto set = [&params](int key, double oldValue, double newValue) {
        if (oldValue != newValue) {
            params[key] = util::FormatShortest(newValue, '.');
        }
    };
    set(xs, before.xs, after.xs);
    set(xe, before.xe, after.xe);
    set(ys, before.ys, after.ys);
    set(ye, before.ye, after.ye);
}

// Both limits are included. A NaN fails the comparisons, so PlateSizeOrDefault turns it into 35 as
// well.
bool PlateSizeInRange(double mm) {
    return mm >= 10 && mm <= 60;
}

double PlateSizeOrDefault(double mm) {
    return PlateSizeInRange(mm) ? mm : 35;
}

std::optional<double> ReadMaxTravel(const std::string& folder) {
    const auto path = In(folder, kTrainingFile);
    if (!Exists(path)) {
        return std::nullopt;
    }
    auto lines = util::ReadLines(path);
    if (!lines) {
        return std::nullopt;
    }
    DetectionParams params;
    ApplyTrainingLines(params, *lines);
    // Presence needs a test of its own because number() reads an empty text as 0, which would look
    // the same as a line "mt 0". The test splits lines as ApplyTrainingLines does, so the two
    // agree on what counts as an mt line.
    bool present = false;
    for (const auto& line : *lines) {
        const auto space = line.find(' ');
        if (space != std::string::npos && space > 0 && line.substr(0, space) == "mt") {
            present = true;
        }
    }
    if (!present) {
        return std::nullopt;
    }
    return params.number(mt);
}

} // namespace nd::training
