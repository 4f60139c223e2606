// nemacli retrack / bad-frames: rebuild an acquisition's tracks as the workbench does at
// the end of a tracking batch, and list the frames the background check finds spoiled.
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "tracking/retrack.h"
#include "training/detection_params.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "workbench/core/bad_frames.h"

namespace nd::cli {

namespace {

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(util::PathFromUtf8(path), ec);
}

std::optional<double> ParseNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (...) {
    }
    return std::nullopt;
}

int Retrack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string folder;
    bool kalman = false;
    std::optional<double> maxTravel;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "--kalman") {
            kalman = true;
        } else if (args[k] == "--max-travel") {
            if (k + 1 >= args.size() || !(maxTravel = ParseNumber(args[k + 1]))) {
                err << "nemacli retrack: --max-travel needs a number of pixels\n";
                return 1;
            }
            ++k;
        } else if (folder.empty() && args[k].rfind("--", 0) != 0) {
            folder = args[k];
        } else {
            err << "nemacli retrack: unexpected argument \"" << args[k] << "\"\n";
            return 1;
        }
    }
    if (folder.empty()) {
        err << "usage: nemacli retrack ACQ [--kalman] [--max-travel PX]\n";
        return 1;
    }
    if (!IsFolder(folder)) {
        err << "nemacli retrack: acquisition folder not found: " << folder << "\n";
        return 1;
    }
    tracking::RetrackOptions options;
    options.predictionFilter = kalman;
    options.maxTravel = maxTravel ? *maxTravel : training::ReadMaxTravel(folder).value_or(28);

    auto filtered = workbench::FilterBadFrames(folder, false);
    if (!filtered) {
        err << "nemacli retrack: " << filtered.error() << "\n";
        return 2;
    }
    if (!filtered->takenOut.empty()) {
        out << "frames taken out: " << filtered->takenOut << "\n";
    }
    const bool hasDetections =
        std::filesystem::exists(util::PathFromUtf8(util::JoinPath(folder, tracking::kWormsFile)));
    auto result = tracking::RetrackAcquisition(folder, filtered->table.usability, options);
    if (!result) {
        err << "nemacli retrack: " << result.error() << "\n";
        return hasDetections ? 2 : 1;
    }
    out << "tracks: " << result->tracks << "\n"
        << "rows: " << result->rows << "\n"
        << "max travel: " << util::FormatShortest(options.maxTravel, '.') << "\n";
    return 0;
}

int BadFrames(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: nemacli bad-frames ACQ\n";
        return 1;
    }
    if (!IsFolder(args[0])) {
        err << "nemacli bad-frames: acquisition folder not found: " << args[0] << "\n";
        return 1;
    }
    auto bad = workbench::FindBadFrames(args[0]);
    if (!bad) {
        err << "nemacli bad-frames: " << bad.error() << "\n";
        return 2;
    }
    out << *bad << "\n";
    return 0;
}

const CommandRegistrar retrackCommand{
    Command{"retrack", "rebuild worm_trails.csv from xy_worms.bin (reprocessing tracker)",
            "usage: nemacli retrack ACQ [--kalman] [--max-travel PX]\n"
            "\n"
            "Takes the bad frames found in xy_image.bin out of the frame sequence without asking,\n"
            "then rebuilds ACQ/worm_trails.csv from frames 0 to 300 of ACQ/xy_worms.bin.\n"
            "  --kalman          reject matches far from the position predicted from the last\n"
            "                    four positions of a track\n"
            "  --max-travel PX   largest movement between frames (default: mt of\n"
            "                    ACQ/training.dat, else 28)\n"
            "Prints the number of tracks and rows.\n",
            Retrack}};

const CommandRegistrar badFramesCommand{
    Command{"bad-frames", "list the frames whose background samples stray (xy_image.bin)",
            "usage: nemacli bad-frames ACQ\n"
            "\n"
            "Prints the bad frame numbers of ACQ/xy_image.bin in ascending order, joined by \";\"\n"
            "(an empty line when there are none).\n",
            BadFrames}};

} // namespace
} // namespace nd::cli
