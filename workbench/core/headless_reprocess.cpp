#include "workbench/core/headless_reprocess.h"

#include <algorithm>
#include <filesystem>

#include "imaging/jpeg_decode.h"
#include "platform/child_process.h"
#include "training/detection_params.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"
#include "workbench/core/bad_frames.h"
#include "workbench/core/reprocess_batch.h"
#include "workbench/core/track_rebuild.h"

namespace nd::workbench {

namespace fs = std::filesystem;

std::string FrameStemOf(const std::string& acquisitionFolder) {
    std::error_code ec;
    const auto img = util::PathFromUtf8(util::JoinPath(acquisitionFolder, "img"));
    std::string best;
    long bestFrame = -1;
    for (fs::directory_iterator it(img, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = util::PathToUtf8(it->path().filename());
        const size_t f = name.find('f');
        if (f == std::string::npos || name.size() < f + 6 ||
            name.compare(name.size() - 4, 4, ".jpg") != 0) {
            continue;
        }
        const std::string number = name.substr(f + 1, name.size() - f - 5);
        if (number.empty() || number.size() > 6 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const long n = std::stol(number);
        if (bestFrame < 0 || n < bestFrame) {
            bestFrame = n;
            best = name.substr(0, f + 1);
        }
    }
    return best;
}

namespace {

util::Status CopyIfPresent(const std::string& from, const std::string& to) {
    const auto source = util::PathFromUtf8(from);
    if (!fs::exists(source))
        return {};
    if (auto copied = util::CopyFileOver(source, util::PathFromUtf8(to)); !copied)
        return util::MakeError("cannot copy " + from + " to " + to + ": " + copied.error());
    return {};
}

double Number(const training::DetectionParams& p, int key, double fallback) {
    return p[key].empty() ? fallback : p.number(key);
}

} // namespace

util::Expected<HeadlessReprocessResult> ReprocessHeadless(const std::string& folder,
                                                          const HeadlessReprocessOptions& options) {
    // The batch runs in its own working folder: every path in it is absolute.
    const std::string acq = util::PathToUtf8(fs::absolute(util::PathFromUtf8(folder)));
    HeadlessReprocessResult result;
    const std::string stem = FrameStemOf(acq);
    if (stem.empty())
        return util::MakeError(util::JoinPath(acq, "img") + ": no frames");

    std::string trainingFolder = acq;
    if (options.trainingFrom) {
        const std::string origin =
            util::PathToUtf8(fs::absolute(util::PathFromUtf8(*options.trainingFrom)));
        if (!fs::exists(util::PathFromUtf8(util::JoinPath(origin, "training.dat")))) {
            return util::MakeError("training File not found! Reprocess origin folder first (" +
                                   util::JoinPath(origin, "training.dat") + ")");
        }
        if (fs::weakly_canonical(util::PathFromUtf8(origin)) !=
            fs::weakly_canonical(util::PathFromUtf8(acq))) {
            for (const char* name : {"training.dat", "descriptor.dat"}) {
                if (auto copied =
                        CopyIfPresent(util::JoinPath(origin, name), util::JoinPath(acq, name));
                    !copied) {
                    return util::MakeError(copied.error());
                }
            }
        }
        trainingFolder = origin;
    }
    auto args = training::DetectorArgs(trainingFolder);
    if (!args)
        return util::MakeError(args.error());

    BatchFrames frames{options.installFolder, acq, stem, ExistingFrames(acq, stem)};
    result.frames = static_cast<int>(frames.present.count());
    result.framesAbove300 = HasFramesAbove300(acq, stem);

    platform::BatchScript script;
    if (options.microbeam) {
        const std::string frame0 = util::JoinPath(acq, "img", stem + "0.jpg");
        auto data = util::ReadFile(util::PathFromUtf8(frame0));
        if (!data)
            return util::MakeError(data.error());
        auto size = imaging::ReadJpegSize(*data);
        if (!size)
            return util::MakeError(frame0 + ": " + size.error());
        training::DetectionParams params = training::DefaultDetectionParams();
        (void)training::LoadDetectionParams(trainingFolder, params);
        MicrobeamRegion region{
            Number(params, training::xs, 330), Number(params, training::xe, 1100),
            Number(params, training::ys, 200), Number(params, training::ye, 1000)};
        auto batch = MicrobeamBatch(frames, size->width, size->height, region);
        if (!batch)
            return util::MakeError(batch.error());
        script = std::move(*batch);
        if (auto reset = ResetMicrobeamFiles(acq); !reset)
            return util::MakeError(reset.error());
    } else {
        script = TrackingBatch(frames, *args, options.roundedOrganism);
        if (auto reset = ResetTrackingFiles(acq); !reset)
            return util::MakeError(reset.error());
    }

    std::error_code ec;
    fs::create_directories(util::PathFromUtf8(options.workFolder), ec);
    auto path = WriteBatch(options.workFolder, script, options.dialect);
    if (!path)
        return util::MakeError(path.error());
    const int status = platform::RunAndWait(
        platform::ScriptCommand(*path, options.workFolder, options.dialect), true);
    if (status != 0)
        return util::MakeError(*path + ": the batch ended with status " + std::to_string(status));
    if (ReadProgress(options.workFolder) < kBatchLastFrame) {
        return util::MakeError(*path + ": the batch did not report its end in " +
                               util::JoinPath(options.workFolder, kProgressFile));
    }

    if (options.microbeam) {
        auto bad = FindBadFrames(acq);
        if (bad)
            result.badFrames = *bad;
        return result;
    }
    tracking::RetrackOptions retrack;
    retrack.maxTravel = training::ReadMaxTravel(acq).value_or(28);
    auto rebuilt = RebuildTracks(acq, false, retrack);
    if (!rebuilt)
        return util::MakeError(rebuilt.error());
    result.takenOut = rebuilt->takenOut;
    result.tracks = rebuilt->tracks.tracks;
    result.rows = rebuilt->tracks.rows;
    return result;
}

} // namespace nd::workbench
