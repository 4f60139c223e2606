// nemacli retrack / bad-frames: rebuild an acquisition's tracks as the workbench does at
// the end of a tracking batch, and list the frames the background check finds spoiled.
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/track_args.h"
#include "tracking/retrack.h"
#include "training/detection_params.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "workbench/core/bad_frames.h"
#include "workbench/core/track_rebuild.h"

namespace nd::cli {

namespace {

// Handed to ParseTrackArgs and also printed for a bad --linker, so both kinds of refusal show the
// same line; the help text begins with it as well.
constexpr const char* kRetrackUsage =
    "usage: nemacli retrack ACQ [--kalman] [--max-travel PX] [--linker nearest|assignment]\n";

// Takes --linker out of the arguments, lets ParseTrackArgs read the rest, then runs one of two
// rebuilds and prints its figures. Returns 0 when tracks were rebuilt, 1 when the request can't be
// carried out as given, and 2 for other failures of the rebuild.
int Retrack(const std::vector<std::string>& allArgs, std::ostream& out, std::ostream& err) {
    // --linker is this command's own; the rest are the arguments shared with track-live.
    std::vector<std::string> args;
    bool assignment = false;
    for (std::size_t k = 0; k < allArgs.size(); ++k) {
        // Everything else is passed on in its order, including unknown options, which are left for
        // ParseTrackArgs to judge.
        if (allArgs[k] != "--linker") {
            args.push_back(allArgs[k]);
            continue;
        }
        // Takes the value along with the option, so that it doesn't reach ParseTrackArgs as a
        // second folder. At the end of the list the name stays empty, and the message then leaves
        // out the "not ..." part.
        const std::string name = k + 1 < allArgs.size() ? allArgs[++k] : std::string();
        if (name != "nearest" && name != "assignment") {
            err << "nemacli retrack: --linker needs \"nearest\" or \"assignment\""
                << (name.empty() ? std::string() : ", not \"" + name + "\"") << "\n"
                << kRetrackUsage;
            return 1;
        }
        // Set anew at each --linker, so the last one given decides.
        assignment = name == "assignment";
    }
    const auto parsed = ParseTrackArgs("retrack", args, true, kRetrackUsage, err);
    if (!parsed || !CheckAcquisitionFolder("retrack", parsed->folder, err)) {
        return 1;
    }
    const std::string& folder = parsed->folder;
    const bool kalman = parsed->kalman;
    const std::optional<double>& maxTravel = parsed->maxTravel;
    tracking::RetrackOptions options;
    options.predictionFilter = kalman;
    // The command line goes before the acquisition's own training value, and 28 is used when
    // neither gives one. Both linkers get this number.
    options.maxTravel = maxTravel ? *maxTravel : training::ReadMaxTravel(folder).value_or(28);

    // Needed later for the exit code alone: it tells a folder without detections from one whose
    // detections could not be used.
    const bool hasDetections =
        std::filesystem::exists(util::PathFromUtf8(util::JoinPath(folder, tracking::kWormsFile)));
    // RebuildAssignedTracks below is given no prediction setting, so --kalman would have no effect
    // there. Refusing the pair tells the user instead of dropping the option.
    if (assignment && kalman) {
        err << "nemacli retrack: --kalman belongs to the nearest linker, not to "
               "--linker assignment\n";
        return 1;
    }
    // As at the end of a tracking batch: bad frames leave the sequence without a question.
    auto result = assignment ? workbench::RebuildAssignedTracks(folder, options.maxTravel)
                             : workbench::RebuildTracks(folder, false, options);
    if (!result) {
        // The exit code is 1 if the error holds the retrack text and there was no detection file
        // at the start, and 2 in all other cases, for instance when the file exists but the
        // rebuild failed.
        const bool refused = result.error().find(tracking::kRetrackError) != std::string::npos;
        err << "nemacli retrack: " << result.error() << "\n";
        return refused && !hasDetections ? 1 : 2;
    }
    // Not a failure: the tracks were rebuilt with the bad frames still in the sequence, so a
    // warning goes to err and the command still returns 0.
    if (!result->filterError.empty()) {
        err << "nemacli retrack: " << result->filterError << " (bad frames not filtered)\n";
    }
    if (!result->takenOut.empty()) {
        out << "frames taken out: " << result->takenOut << "\n";
    }
    // Prints the largest movement really used, which shows whether the option, the training file
    // or the fallback of 28 was in force.
    out << "tracks: " << result->tracks.tracks << "\n"
        << "rows: " << result->tracks.rows << "\n"
        << "max travel: " << util::FormatShortest(options.maxTravel, '.') << "\n";
    return 0;
}

// Lists the bad frames and passes on nothing but the answer, so a script can read out directly.
// Returns 1 for wrong arguments or folder and 2 when the search itself failed.
int BadFrames(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: nemacli bad-frames ACQ\n";
        return 1;
    }
    if (!CheckAcquisitionFolder("bad-frames", args[0], err)) {
        return 1;
    }
    auto bad = workbench::FindBadFrames(args[0]);
    if (!bad) {
        err << "nemacli bad-frames: " << bad.error() << "\n";
        return 2;
    }
    // With no bad frames this is an empty line and still a success, so a script should test the
    // text and not the exit code.
    out << *bad << "\n";
    return 0;
}

// The help text repeats the fallback of 28 and the output file names by hand; a change to
// Retrack's defaults has to be made here too.
const CommandRegistrar retrackCommand{
    Command{"retrack", "rebuild worm_trails.csv from xy_worms.bin (reprocessing tracker)",
            std::string(kRetrackUsage) +
                "\n"
                "Takes the bad frames found in xy_image.bin out of the frame sequence without\n"
                "asking, then rebuilds ACQ/worm_trails.csv from frames 0 to 300 of\n"
                "ACQ/xy_worms.bin.\n"
                "  --kalman          reject matches far from the position predicted from the last\n"
                "                    four positions of a track\n"
                "  --max-travel PX   largest movement between frames (default: mt of\n"
                "                    ACQ/training.dat, else 28)\n"
                "  --linker NAME     nearest (default): the instrument's nearest-first rule,\n"
                "                    written to worm_trails.csv;\n"
                "                    assignment: one global assignment per frame to the\n"
                "                    positions predicted from each track's motion, which keeps\n"
                "                    animals' numbers through crossings; written to\n"
                "                    ACQ/worm_trails_assigned.csv, worm_trails.csv is left as it\n"
                "                    is (nemacli report --tracks assigned reports it)\n"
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
