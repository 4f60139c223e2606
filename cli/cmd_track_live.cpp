// nemacli track-live: replays the live tracker over a recorded xy_worms.bin, one frame
// block per call as the live pipeline would, and prints the figures the acquisition
// screen would show after the last frame.
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/track_args.h"
#include "tracking/live_tracker.h"
#include "training/detection_params.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::cli {

namespace {

// Checks the folder and the detection file, sets up a recording with the acquisition's scale,
// feeds it frame by frame and puts the new track file in place before printing. Returns 1 when the
// input is refused or the track file can't be replaced, and 2 when a frame can't be tracked.
int TrackLive(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto parsed = ParseTrackArgs("track-live", args, false,
                                       "usage: nemacli track-live ACQ [--max-travel PX]\n", err);
    if (!parsed || !CheckAcquisitionFolder("track-live", parsed->folder, err)) {
        return 1;
    }
    const std::string& folder = parsed->folder;
    const std::optional<double>& maxTravel = parsed->maxTravel;
    std::error_code ec;
    const auto worms = util::PathFromUtf8(util::JoinPath(folder, tracking::kWormsFile));
    // The error code form keeps an unreadable path from throwing. A folder of that name is told
    // apart from a missing file in the message.
    if (!std::filesystem::is_regular_file(worms, ec)) {
        err << "nemacli track-live: " << util::JoinPath(folder, tracking::kWormsFile)
            << (std::filesystem::exists(worms, ec) ? ": is not a file\n" : ": file not found\n");
        return 1;
    }

    // The recording's scale, from the acquisition's parameter set as at recording start.
    training::DetectionParams params = training::DefaultDetectionParams();
    // Lines of the training file overwrite the defaults; if it can't be read the defaults stand,
    // and the replay goes on without a message.
    if (auto lines =
            util::ReadLines(util::PathFromUtf8(util::JoinPath(folder, training::kTrainingFile)))) {
        training::ApplyTrainingLines(params, *lines);
    }
    const double mm = training::PlateSizeOrDefault(params.number(training::mm));
    // The distance between two parameters divided by mm gives the scale: with xe 600, xs 100 and
    // mm 50, pxX is 10. The vertical scale is worked out separately, so the two may differ.
    const double pxX = (params.number(training::xe) - params.number(training::xs)) / mm;
    const double pxY = (params.number(training::ye) - params.number(training::ys)) / mm;
    // The same order as in retrack: option, training file, then 28.
    const double travel = maxTravel ? *maxTravel : training::ReadMaxTravel(folder).value_or(28);

    tracking::LiveRecording rec;
    tracking::StartLiveRecording(rec, folder, pxX, pxY);
    // The replay writes beside the track file and replaces it only when it got through:
    // a damaged detection file leaves the earlier worm_trails.csv as it was.
    rec.trailsFile = std::string(tracking::kTrailsFile) + ".replay";
    // Both names lie in the acquisition folder, so the rename at the end stays within one file
    // system and needs no copy.
    const auto replay = util::PathFromUtf8(util::JoinPath(folder, rec.trailsFile));
    const auto trails = util::PathFromUtf8(util::JoinPath(folder, tracking::kTrailsFile));
    long rows = 0;
    // rec carries the state from one call to the next, so the frames have to go through the same
    // object in order. A negative frame number marks the end of the recording; an error ends the
    // replay at once and removes the partial file.
    for (;;) {
        auto step = tracking::TrackNextFrame(rec, travel);
        if (!step) {
            std::filesystem::remove(replay, ec);
            err << "nemacli track-live: " << step.error() << "\n";
            return 2;
        }
        if (step->frame < 0) {
            break;
        }
        rows += step->rowsWritten;
    }
    // Without a single frame read nothing is renamed, and an earlier track file stays. The figures
    // are still printed and the command returns 0.
    if (rec.framesRead > 0) {
        // rename replaces an existing track file in one step, so the old one need not be deleted
        // first.
        std::filesystem::rename(replay, trails, ec);
        if (ec) {
            std::filesystem::remove(replay, ec);
            err << "nemacli track-live: " << util::PathToUtf8(trails) << ": cannot be written\n";
            return 1;
        }
    }
    const auto& f = rec.figures;
    // The figures are those left in rec after the last frame, while rows is the sum over all
    // steps. When there is no particle the label is printed with nothing behind it, so the number
    // of lines stays the same.
    out << "frames: " << rec.framesRead << "\n"
        << "last frame: " << rec.lastTrackedFrame << "\n"
        << "tracks: " << rec.table.count() << "\n"
        << "rows: " << rows << "\n"
        << "particles: " << (f.hasParticle ? std::to_string(f.particle) : "") << "\n"
        << "distance: " << f.distanceText << "\n"
        << "speed: " << f.speedText << "\n"
        << "counted tracks: " << f.countedTracks << "\n"
        << "histogram:";
    // Bin k lies between edges k and k + 1, so edges must hold one entry more than counts: three
    // counts need four edges. A bin from 0 to 5 with 2 entries prints as " 0-5:2".
    for (std::size_t k = 0; k < f.histogram.counts.size(); ++k) {
        out << " " << f.histogram.edges[k] << "-" << f.histogram.edges[k + 1] << ":"
            << f.histogram.counts[k];
    }
    out << "\n";
    return 0;
}

const CommandRegistrar trackLiveCommand{
    Command{"track-live", "replay the live tracker over xy_worms.bin and print the live figures",
            "usage: nemacli track-live ACQ [--max-travel PX]\n"
            "\n"
            "Feeds ACQ/xy_worms.bin to the live tracker one frame block per call, writes\n"
            "ACQ/worm_trails.csv and prints the live figures after the last frame.\n"
            "  --max-travel PX   largest movement between frames (default: mt of\n"
            "                    ACQ/training.dat, else 28)\n",
            TrackLive}};

} // namespace
} // namespace nd::cli
