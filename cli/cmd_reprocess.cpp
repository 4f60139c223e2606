// nemacli reprocess: the workbench's reprocessing batch and track rebuild without a
// screen, one acquisition after another, for labs that reprocess whole projects from
// scripts or spread the work over a cluster.
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>

#include "cli/command.h"
#include "cli/track_args.h"
#include "platform/plain_services.h"
#include "util/paths.h"
#include "workbench/core/headless_reprocess.h"

namespace nd::cli {

namespace {

const char kUsage[] =
    "usage: nemacli reprocess ACQ... [--training FROM] [--microbeam] [--round] [--tools DIR]\n";

int Reprocess(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    workbench::HeadlessReprocessOptions options;
    std::vector<std::string> folders;
    std::optional<std::string> tools;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--microbeam") {
            options.microbeam = true;
        } else if (a == "--round") {
            options.roundedOrganism = true;
        } else if (a == "--training" || a == "--tools") {
            if (i + 1 >= args.size()) {
                err << "nemacli reprocess: option " << a << " needs a folder\n" << kUsage;
                return 1;
            }
            (a == "--training" ? options.trainingFrom : tools) = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            err << "nemacli reprocess: unknown option " << a << "\n" << kUsage;
            return 1;
        } else {
            folders.push_back(a);
        }
    }
    if (folders.empty()) {
        err << kUsage;
        return 1;
    }
    if (options.trainingFrom && !CheckAcquisitionFolder("reprocess", *options.trainingFrom, err)) {
        return 1;
    }
    options.installFolder = tools ? *tools : platform::ProgramFolder();
    // The batch and its progress file go to a folder of this run's own.
    const auto work = std::filesystem::temp_directory_path() /
                      ("nemacli_reprocess_" + std::to_string(std::random_device{}()));

    int failed = 0;
    for (size_t k = 0; k < folders.size(); ++k) {
        const std::string& folder = folders[k];
        out << "[" << (k + 1) << "/" << folders.size() << "] " << folder << ": ";
        if (!std::filesystem::is_directory(util::PathFromUtf8(folder))) {
            out << "failed\n";
            err << "nemacli reprocess: " << folder << ": no such folder\n";
            ++failed;
            continue;
        }
        options.workFolder = (work / std::to_string(k)).string();
        auto result = workbench::ReprocessHeadless(folder, options);
        if (!result) {
            out << "failed\n";
            err << "nemacli reprocess: " << folder << ": " << result.error() << "\n";
            ++failed;
            continue;
        }
        out << result->frames << " frames";
        if (options.microbeam) {
            out << (result->badFrames.empty() ? "" : ", bad frames " + result->badFrames);
        } else {
            out << ", " << result->tracks << " tracks, " << result->rows << " rows";
            if (!result->takenOut.empty())
                out << ", frames taken out " << result->takenOut;
        }
        out << "\n";
        if (result->framesAbove300) {
            err << "nemacli reprocess: " << folder << ": frames above 300 are not reprocessed\n";
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return failed == 0 ? 0 : 1;
}

const CommandRegistrar reprocessCommand{Command{
    "reprocess", "run detection again over recorded frames and rebuild the tracks",
    std::string(kUsage) +
        "\n"
        "For each acquisition in turn: writes the workbench's reprocessing batch (frames 0 to\n"
        "300), runs it with picdec and blobscan from the tools folder, and rebuilds\n"
        "worm_trails.csv from the new detections (bad frames leave the sequence without a\n"
        "question). The old xy_worms.bin and worm_trails.csv are kept as .bak copies.\n"
        "  --training FROM  mass reprocessing: FROM's training.dat and descriptor.dat are\n"
        "                   copied into every acquisition and its detector options used\n"
        "  --microbeam      the microbeam batch (blocks of ten frames through beamgrid)\n"
        "  --round          detect rounded organisms with pulsemark instead of blobscan\n"
        "  --tools DIR      folder of the image tools (default: the folder of nemacli)\n"
        "Prints one progress line per acquisition; exits 1 when any of them failed.\n",
    Reprocess}};

} // namespace
} // namespace nd::cli
