#pragma once
// Options shared by "nemacli report" and "nemacli joint", and the plate area an
// acquisition's training.dat gives.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_settings.h"

namespace nd::cli {

// The keys of training.dat that the analysis needs; absent keys stay empty.
struct TrainingArea {
    std::optional<int> xs, xe, ys, ye;
    std::optional<double> mm;
};

// Reads folder/training.dat the way the parameter panel reads it: the key before the
// first space (a line without one, or starting with one, is skipped), the value after it
// with "," read as "."; a key given twice keeps its last value. A missing file gives
// no keys.
TrainingArea ReadTrainingArea(const std::string& folder);

struct AnalysisOptions {
    std::optional<std::string> binText;
    std::optional<std::string> separator;
    std::optional<std::array<int, 4>> area;
    std::optional<double> plateMm;
    bool turning = false;
    std::optional<std::string> chemoText;
    bool idMarks = false;
    std::optional<bool> microbeam; // forced mode
    std::optional<std::string> name;
    std::optional<std::string> programPath;
    // What the options were taken as, where that differs from what was typed (a bin below
    // one minute is one minute, as in the screens' bin box): one line each, for stderr.
    std::vector<std::string> warnings;

    int BinMinutes() const;    // rounded, at least 1; 5 when not given
    int ChemoDiameter() const; // clamped (above 50 -> 50, below 0 -> 25), rounded
};

// Consumes the option at args[i] (and its values) when it is one of the shared ones.
// Returns false when args[i] is not a shared option; sets error for a missing value or
// one that is not a number the option can use, and adds a warning for one taken as
// another value.
bool ParseAnalysisOption(const std::vector<std::string>& args, size_t& i, AnalysisOptions& options,
                         std::string& error);

// Whether training.dat or the command line decides when both give a value.
enum class AreaPrecedence { OptionsWin, TrainingWins };

// Settings for one acquisition folder: area and plate size from its training.dat and the
// options, separator, chemotaxis, turning, ordering and bin.
analysis::AnalysisSettings SettingsFor(const std::string& acquisitionPath,
                                       const AnalysisOptions& options, AreaPrecedence precedence);

// An absolute path with the native separator and no trailing separator.
std::string AbsolutePath(const std::string& path);

// The parent folder (absolute).
std::string ParentPath(const std::string& absolutePath);

// Exit status for an analysis outcome: 0 ok, 2 malformed input, 1 otherwise.
int ExitStatusOf(const util::Status& outcome);

extern const char kAnalysisOptionsUsage[];

} // namespace nd::cli
