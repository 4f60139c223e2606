/*
 * Turns the shared command line options and an acquisition folder's training.dat into the settings
 * of one analysis. ParseAnalysisOption consumes one option at a time and stores bin and spot size
 * as typed text, which the AnalysisOptions methods later turn into usable numbers. SettingsFor
 * then lays defaults, training values and options over one another in the order the caller's
 * precedence asks for, and derives the pixel scale last. Callers must check the error text after
 * each parsed option before they build settings. The path helpers and the exit status mapping
 * stand apart from this flow.
 */
#include "cli/analysis_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "training/detection_params.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::cli {

namespace fs = std::filesystem;

// The defaults named here are set in code elsewhere: 5 minutes in BinMinutes, and the separator,
// the area and 35 mm in SettingsFor. Change text and code together.
const char kAnalysisOptionsUsage[] =
    "  --bin MIN              block length in minutes (default 5; below 1 is 1)\n"
    "  --sep S                field separator of the tables (default \";\")\n"
    "  --area X1 X2 Y1 Y2     analysed area in frame pixels (default from training.dat,\n"
    "                         else 330 1100 200 1000)\n"
    "  --plate-mm MM          real size of the analysed area in mm (default from\n"
    "                         training.dat, else 35; outside 10...60 it is 35)\n"
    "  --turning              include the turning rate\n"
    "  --chemo PCT            chemotaxis scoring with spots of PCT percent of the area\n"
    "  --id-marks             per-track table in ID order instead of by frame count\n"
    "  --microbeam | --tracking  force the mode instead of reading setup.dat\n"
    "  --name NAME            base name of the report file\n"
    "  --program-path DIR     installation folder (default: the project's parent)\n";

namespace {

// Lenient reading: takes the number at the start of the text and rounds it. Strict checking is
// CommandNumber's task, which the option parser applies first.
int OptionInt(const std::string& text) {
    return static_cast<int>(util::RoundToInteger(util::LeadingNumber(text)));
}

// The whole text as a finite number ("," read as "."); anything else is refused rather
// than read in part or as 0.
std::optional<double> CommandNumber(std::string text) {
    // A comma is always a decimal sign, never a thousands separator, so "2,5" is 2.5 and "1,000"
    // is 1.
    std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    const char* end = text.data() + text.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over to let "+5"
    // through.
    const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Stopping before the end refuses text such as "5min". The finite test is needed because
    // from_chars also accepts "inf" and "nan".
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

TrainingArea ReadTrainingArea(const std::string& folder) {
    TrainingArea area;
    auto lines = util::ReadLines(util::PathFromUtf8(util::JoinPath(folder, "training.dat")));
    if (!lines.ok()) {
        return area;
    }
    // A line break never comes out of a line, so it marks the keys the file lacks (a key
    // given with an empty value reads 0, as every missing field does).
    const std::string absent = "\n";
    training::DetectionParams params;
    // Filled before the lines are applied, so that a value still equal to the marker afterwards
    // proves that the file did not set that key.
    params.values.fill(absent);
    training::ApplyTrainingLines(params, *lines);
    // Gives nothing for an absent key, which lets SettingsFor keep its earlier value for that one
    // edge. A present value is rounded to a whole pixel.
    const auto whole = [&](const char* key) -> std::optional<int> {
        const int k = training::KeyOf(key);
        if (params[k] == absent) {
            return std::nullopt;
        }
        return static_cast<int>(util::RoundToInteger(params.number(k)));
    };
    area.xs = whole("xs");
    area.xe = whole("xe");
    area.ys = whole("ys");
    area.ye = whole("ye");
    // Unlike the four edges, the plate size keeps its decimals.
    if (params[training::KeyOf("mm")] != absent) {
        area.mm = params.number(training::KeyOf("mm"));
    }
    return area;
}

int AnalysisOptions::BinMinutes() const {
    const int bin = binText ? OptionInt(*binText) : 5;
    // Zero and negative bins become one minute, so the block length is never below 1.
    return bin < 1 ? 1 : bin;
}

int AnalysisOptions::ChemoDiameter() const {
    double d = chemoText ? util::LeadingNumber(*chemoText) : 0;
    // The limits apply before rounding: 60 gives 50 and -3 gives 25, while 0 stays 0. Halves go to
    // the even neighbour, so 12.5 gives 12 and 13.5 gives 14.
    if (d > 50) {
        d = 50;
    } else if (d < 0) {
        d = 25;
    }
    return static_cast<int>(util::RoundHalfEven(d));
}

bool ParseAnalysisOption(const std::vector<std::string>& args, size_t& i, AnalysisOptions& o,
                         std::string& error) {
    // Bound to the option before i moves on to its values, so the messages below still name the
    // option itself.
    const std::string& a = args[i];
    auto value = [&](size_t count) -> bool {
        // With three arguments and the option at index 1, one value fits (1 + 1 < 3) but two do
        // not. On failure i stays on the option.
        if (i + count >= args.size()) {
            error = "option " + a + " needs " +
                    (count == 1 ? std::string("a value") : std::to_string(count) + " values");
            return false;
        }
        return true;
    };
    // A number the option cannot use is named with the option, never read as 0.
    auto number = [&](const std::string& text, const char* what) -> std::optional<double> {
        auto v = CommandNumber(text);
        if (!v) {
            error = "option " + a + " needs " + what + ", not \"" + text + "\"";
        }
        return v;
    };
    if (a == "--bin") {
        if (value(1)) {
            const std::string text = args[++i];
            if (const auto v = number(text, "a number of minutes")) {
                if (*v > 1e6) {
                    error = "option --bin needs a number of minutes up to 1000000, not \"" + text +
                            "\"";
                } else if (OptionInt(text) < 1) {
                    // The screens' bin box takes such a bin as 1: the same inputs give the
                    // same report here.
                    o.warnings.push_back("--bin " + text + " is below 1 minute: 1 is used");
                }
                // Stored even when the range check above has set error. A true return only means
                // that the option was recognised, so the caller has to look at error as well.
                o.binText = text;
            }
        }
    } else if (a == "--sep") {
        if (value(1)) {
            o.separator = args[++i];
        }
    } else if (a == "--area") {
        if (value(4)) {
            std::array<int, 4> area{};
            // Stops at the first bad position, so the message names that one and is not
            // overwritten by a later one.
            for (int k = 0; k < 4 && error.empty(); ++k) {
                const std::string& text = args[i + 1 + static_cast<size_t>(k)];
                const auto v = number(text, "four pixel positions");
                if (v && std::abs(*v) > 32767) {
                    error = "option --area needs four pixel positions, not \"" + text + "\"";
                }
                if (v && error.empty()) {
                    area[static_cast<size_t>(k)] = OptionInt(text);
                }
            }
            o.area = area;
            i += 4;
        }
    } else if (a == "--plate-mm") {
        if (value(1)) {
            // The plate size is a decimal everywhere in the analysis: 42.25 stays 42.25.
            if (const auto v = number(args[++i], "a size in millimetres")) {
                // The range is not checked here. SettingsFor replaces a size outside 10 to 60 by
                // 35, whichever source it came from.
                o.plateMm = *v;
            }
        }
    } else if (a == "--turning") {
        o.turning = true;
    } else if (a == "--chemo") {
        if (value(1)) {
            // The number is parsed only to refuse bad text. The text itself is kept, and
            // ChemoDiameter applies the limits when the settings are built.
            if (number(args[++i], "a spot size in percent")) {
                o.chemoText = args[i];
            }
        }
    } else if (a == "--id-marks") {
        o.idMarks = true;
    } else if (a == "--microbeam" || a == "--tracking") {
        const bool micro = a == "--microbeam";
        // Repeating the same mode is accepted; only the opposite one is an error.
        if (o.microbeam && *o.microbeam != micro) {
            error = "options --microbeam and --tracking exclude each other";
        }
        o.microbeam = micro;
    } else if (a == "--name") {
        if (value(1)) {
            o.name = args[++i];
        }
    } else if (a == "--program-path") {
        if (value(1)) {
            o.programPath = args[++i];
        }
    } else {
        // Here i and error are untouched, so the caller can try the argument as one of its own
        // options.
        return false;
    }
    return true;
}

analysis::AnalysisSettings SettingsFor(const std::string& acquisitionPath, const AnalysisOptions& o,
                                       AreaPrecedence precedence) {
    analysis::AnalysisSettings s;
    s.AcquisitionPath = acquisitionPath;
    s.BinMinutes = o.BinMinutes();
    s.Spacer = o.separator && !o.separator->empty() ? *o.separator : ";";
    s.SortTracksByFrames = !o.idMarks;
    s.TurningEnabled = o.turning;
    s.ChemotaxisEnabled = o.chemoText.has_value();
    s.ChemoLayout = 0;
    // The spot size is 0 unless chemotaxis was asked for, so no stale size reaches the analysis.
    s.SpotDiameterPct = s.ChemotaxisEnabled ? o.ChemoDiameter() : 0;

    const TrainingArea t = ReadTrainingArea(acquisitionPath);
    std::array<int, 4> area{330, 1100, 200, 1000};
    double plate = 35;
    std::string source = "default area";
    auto applyTraining = [&] {
        // Works key by key: a training.dat with only xs = 400 changes the first edge and leaves
        // the other three as they were.
        area = {t.xs.value_or(area[0]), t.xe.value_or(area[1]), t.ys.value_or(area[2]),
                t.ye.value_or(area[3])};
        plate = t.mm.value_or(plate);
        // Only an edge changes the named source. A file that gives nothing but mm sets the plate
        // size, and the area is still reported under its earlier source.
        if (t.xs || t.xe || t.ys || t.ye) {
            source = util::JoinPath(acquisitionPath, "training.dat");
        }
    };
    auto applyOptions = [&] {
        if (o.area) {
            area = *o.area;
            source = "option --area";
        }
        if (o.plateMm) {
            plate = *o.plateMm;
        }
    };
    // The source applied last wins. With TrainingWins, --area 300 1000 200 900 and a file holding
    // only xs = 400 give 400 1000 200 900, reported as coming from training.dat.
    if (precedence == AreaPrecedence::OptionsWin) {
        applyTraining();
        applyOptions();
    } else {
        applyOptions();
        applyTraining();
    }
    // Checked after both sources have been applied, so it covers each of them. Exactly 10 and 60
    // are kept, and the divisions below cannot meet a zero.
    if (plate < 10 || plate > 60) {
        plate = 35;
    }
    s.AreaX1 = area[0];
    s.AreaX2 = area[1];
    s.AreaY1 = area[2];
    s.AreaY2 = area[3];
    s.AreaSource = source;
    s.PlateSizeMm = plate;
    // One plate size serves both directions. The default area gives 770 / 35 = 22 px per mm across
    // and 800 / 35, about 22.86, down.
    s.PxPerMmX = (s.AreaX2 - s.AreaX1) / plate;
    s.PxPerMmY = (s.AreaY2 - s.AreaY1) / plate;
    return s;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    // The error code form does not throw when the path cannot be resolved. Normalising works on
    // the text alone, so "a/b/../c" becomes "a/c" without a look at the disk, even where b is a
    // symbolic link.
    fs::path p = fs::absolute(util::PathFromUtf8(path), ec).lexically_normal();
    p.make_preferred();
    return util::TrimTrailingSeparators(util::PathToUtf8(p));
}

std::string ParentPath(const std::string& absolutePath) {
    // Expects a path as AbsolutePath returns it: with a trailing separator, parent_path would only
    // remove the separator and stay in the same folder.
    fs::path p = util::PathFromUtf8(absolutePath).parent_path();
    return util::TrimTrailingSeparators(util::PathToUtf8(p));
}

int ExitStatusOf(const util::Status& outcome) {
    if (outcome.ok()) {
        return 0;
    }
    return analysis::KindOf(outcome) == analysis::FailureKind::MalformedInput ? 2 : 1;
}

} // namespace nd::cli
