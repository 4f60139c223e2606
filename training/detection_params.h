#pragma once
// The detection parameter set: where the plate lies in the frame and what a worm looks
// like, kept as training.dat (one "key value" line per parameter) and handed to the
// detector as command-line options. Values are held as the texts of their fields.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace nd::training {

inline constexpr int kScreenKeys = 18;    // written by the acquisition screen
inline constexpr int kWorkbenchKeys = 24; // written by the results workbench
inline constexpr const char* kTrainingFile = "training.dat";
inline constexpr const char* kDefaultTrainingFile = "training.def";
inline constexpr const char* kDescriptorFile = "descriptor.txt";
inline constexpr const char* kDescriptorCopy = "descriptor.dat";
inline constexpr const char* kReadError = "Error reading training.dat file";
inline constexpr const char* kPlateSizeMessage = "invalid Analisis Area value [10-60]";

enum Key {
    xs,
    xe,
    ys,
    ye,
    bs,
    pl,
    ph,
    pt,
    tl,
    th,
    tt,
    ll,
    lh,
    lt,
    al,
    at,
    mt,
    mm,
    gl,
    gh,
    gt,
    dl,
    dh,
    dt
};

// The two-letter name of a key ("xs" ...).
std::string_view KeyName(int key);
// The key of a name, or -1.
int KeyOf(std::string_view name);

struct DetectionParams {
    std::array<std::string, kWorkbenchKeys> values;

    std::string& operator[](int key) { return values[static_cast<std::size_t>(key)]; }
    const std::string& operator[](int key) const { return values[static_cast<std::size_t>(key)]; }
    // The leading number of a value (a text without one reads 0).
    double number(int key) const;
};

// The values used when no training file exists (keys 19-24 empty).
DetectionParams DefaultDetectionParams();
// The texts the parameter fields show before any file is read.
DetectionParams InitialFieldTexts();

// Applies the lines of a training file to `params` (the reading rules: key before the
// first space, value after it with "," as "."; lines without a space or starting with
// one are skipped; unknown keys are ignored; a repeated key takes its last value).
// `keys` limits the keys taken (18 for the acquisition screen, 24 for the workbench).
void ApplyTrainingLines(DetectionParams& params, const std::vector<std::string>& lines,
                        int keys = kScreenKeys);

enum class LoadOutcome { Loaded, CreatedDefaults };

// Reads installFolder/training.dat into `params`. Without the file the defaults are
// applied and saved at once with SaveDetectionParams (the caller saves config.dat too).
// A read error is "Error reading training.dat file", with the fields as far as filled.
util::Expected<LoadOutcome> LoadDetectionParams(const std::string& folder, DetectionParams& params);

// The text of a training file: `keys` lines "key value", CR LF ends; "," becomes "." in
// the values of tl, th, mt, mm and keys 19-24.
std::string FormatTrainingFile(const DetectionParams& params, int keys);

// Writes keys 1-18 to installFolder/training.dat, then copies it over training.def.
util::Status SaveDetectionParams(const std::string& installFolder, const DetectionParams& params);
// The workbench's writer: keys 1-24 to folder/training.dat; training.def is untouched.
util::Status SaveDetectionParamsTo(const std::string& folder, const DetectionParams& params);
// Copies installFolder/training.dat and descriptor.txt (as descriptor.dat) into folder,
// each only when the source exists.
util::Status CopyTrainingInto(const std::string& installFolder, const std::string& folder);

// The detector's option text built from a training file, line by line: "," as ".", spaces
// removed, lines shorter than 3 characters skipped, every other one a key of letters
// followed by a number (an optional sign, digits, at most one decimal point) and appended
// as " -" + key + number. A line of any other form is left out with one warning naming
// the file, the line and the reason, as the detector treats an option it does not know.
struct DetectorOptions {
    std::string text;
    std::vector<std::string> warnings;
};
DetectorOptions DetectorOptionsFromLines(const std::vector<std::string>& lines,
                                         const std::string& file);
// The same from folder/training.dat. A missing file is an error for the caller to report.
util::Expected<DetectorOptions> ReadDetectorOptions(const std::string& folder);
// The option text of folder/training.dat, its warnings written to the program's log (the
// screens and runs); callers with a standard error of their own use ReadDetectorOptions.
util::Expected<std::string> DetectorArgs(const std::string& folder);
// The option text from lines already read (their warnings dropped).
std::string DetectorArgsFromLines(const std::vector<std::string>& lines);

// The plate window and the buttons that move it by 5 pixels. Only the current edge is
// tested, not the result (xs = 3 moved left gives -2).
struct PlateWindow {
    double xs = 0;
    double xe = 0;
    double ys = 0;
    double ye = 0;
};
enum class Nudge { Left, Right, Up, Down };
PlateWindow NudgeWindow(PlateWindow w, Nudge direction);
// Applies a nudge to the window fields of a parameter set.
void NudgeWindow(DetectionParams& params, Nudge direction);

// The plate size must lie in 10-60 mm.
bool PlateSizeInRange(double mm);
// Out of range -> 35 (the silent rule at acquisition start).
double PlateSizeOrDefault(double mm);

// The largest movement between frames the tracker allows, from folder/training.dat
// (the leading number of mt); nullopt without the file or without an mt line.
std::optional<double> ReadMaxTravel(const std::string& folder);

} // namespace nd::training
