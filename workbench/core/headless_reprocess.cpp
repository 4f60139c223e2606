/*
 * Reprocesses one acquisition folder in a single blocking call: it finds the frame name stem,
 * settles which folder supplies the training data, runs detection over the frames, and returns
 * counts and frame lists. Detection takes one of two routes, a batch script run as a child process
 * or a loop inside this process that reuses the detector's own argument parser. The routes meet
 * again on disk: the track rebuild is given only the acquisition folder, not results in memory.
 * Old result files are therefore reset before detection, and the rebuild comes last. Microbeam
 * runs use the script and end without a rebuild.
 */
#include "workbench/core/headless_reprocess.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "imaging/jpeg_decode.h"
#include "platform/child_process.h"
#include "tools/detect/detector_cli.h"
#include "training/detection_params.h"
#include "util/file_ops.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"
#include "workbench/core/bad_frames.h"
#include "workbench/core/reprocess_batch.h"
#include "workbench/core/track_rebuild.h"

namespace nd::workbench {

namespace fs = std::filesystem;

// Gives the part of the frame names before the number, taken from the lowest-numbered frame, or an
// empty string when img is missing or holds no matching name. Directory order is unspecified, so
// the whole folder is scanned instead of stopping at the first match.
std::string FrameStemOf(const std::string& acquisitionFolder) {
    std::error_code ec;
    const auto img = util::PathFromUtf8(util::JoinPath(acquisitionFolder, "img"));
    std::string best;
    long bestFrame = -1;
    for (fs::directory_iterator it(img, ec), end; !ec && it != end; it.increment(ec)) {
        // The size check leaves room for the f, at least one digit and the four characters of
        // ".jpg", which also keeps the subtraction in compare from wrapping.
        const std::string name = util::PathToUtf8(it->path().filename());
        const size_t f = name.find('f');
        if (f == std::string::npos || name.size() < f + 6 ||
            name.compare(name.size() - 4, 4, ".jpg") != 0) {
            continue;
        }
        // For "ab_f12.jpg", f is 3 and the size 10, so two characters from index 4 give "12" and
        // the stem becomes "ab_f".
        const std::string number = name.substr(f + 1, name.size() - f - 5);
        // Only digits may stand between the f and the extension, so a frame taken out of the
        // sequence as "ab_f12m.jpg" is passed over. The limit of six digits keeps std::stol from
        // throwing on overflow.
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

// A missing source counts as success and leaves the destination as it was; only a copy that fails
// is an error.
util::Status CopyIfPresent(const std::string& from, const std::string& to) {
    const auto source = util::PathFromUtf8(from);
    if (!fs::exists(source))
        return {};
    if (auto copied = util::CopyFileOver(source, util::PathFromUtf8(to)); !copied)
        return util::MakeError("cannot copy " + from + " to " + to + ": " + copied.error());
    return {};
}

// The tracking batch's frame group without the batch: for each present frame, what picdec
// does (decode to gray; a damaged frame fails and nothing follows) and then what the
// detector does with its command line (the same words, the same -ti), in frame order.
// The gray copy stays in memory. A failing step is reported and the next frame follows,
// as the batch goes on past a failing program.
void ProcessFramesInProcess(const BatchFrames& frames, const std::string& detectorArgs,
                            bool roundedOrganism, const HeadlessReprocessOptions& options) {
    // Without options.messages the text goes into a local stream dropped on return, so the steps
    // below can write unconditionally.
    std::ostringstream discard;
    std::ostream& messages = options.messages ? *options.messages : discard;
    const detect::ToolFlavour flavour{roundedOrganism ? "pulsemark" : "blobscan", roundedOrganism};
    std::vector<std::string> words;
    for (const auto& w : platform::SplitOptionWords(detectorArgs))
        words.push_back(w.prefix);
    const int total = static_cast<int>(frames.present.count());
    int done = 0;
    for (int n = 0; n <= kBatchLastFrame; ++n) {
        if (!frames.present.test(static_cast<size_t>(n)))
            continue;
        const std::string name = frames.frameStem + std::to_string(n);
        const std::string jpeg = util::JoinPath(frames.acquisitionFolder, "img", name + ".jpg");
        // A read error is carried over into gray, so one check covers both steps. The message
        // below adds the path only to a decoding error and prints a read error as it came.
        auto data = util::ReadFile(util::PathFromUtf8(jpeg));
        auto gray = data ? imaging::DecodeJpegGray(*data, 1)
                         : util::Expected<imaging::GrayImage>(util::MakeError(data.error()));
        if (!gray) {
            messages << "picdec: "
                     << (data ? util::DescribeFileError(util::PathFromUtf8(jpeg), gray.error())
                              : gray.error())
                     << "\n";
        } else {
            // The .pgm name fills the detector's file argument, while the pixels are handed over
            // in memory as *gray.
            std::vector<std::string> args{
                util::JoinPath(frames.acquisitionFolder, "img", name + ".pgm")};
            args.insert(args.end(), words.begin(), words.end());
            args.push_back("-ti" + std::to_string(n));
            auto run = detect::ParseDetectorArgs(flavour, args, messages);
            util::Status appended = run ? detect::DetectAndAppend(flavour, *run, *gray, messages)
                                        : util::Status(util::MakeError(run.error()));
            if (!appended)
                messages << flavour.name << ": " << appended.error() << "\n";
        }
        // Failed frames count too, so the last callback reports done equal to total.
        ++done;
        if (options.onFrame)
            options.onFrame(done, total);
    }
}

// The fallback applies only to an empty field; a stored 0 is kept.
double Number(const training::DetectionParams& p, int key, double fallback) {
    return p[key].empty() ? fallback : p.number(key);
}

} // namespace

// The first failing step ends the run with its error, and what earlier steps wrote stays on disk.
// Single frames that fail in the in-process loop are the exception: they are only reported to
// messages.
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
        // training.dat must exist in the origin folder, checked before anything is copied;
        // descriptor.dat is optional.
        if (!fs::exists(util::PathFromUtf8(util::JoinPath(origin, "training.dat")))) {
            return util::MakeError("training File not found! Reprocess origin folder first (" +
                                   util::JoinPath(origin, "training.dat") + ")");
        }
        // Both paths are resolved before comparing, so another spelling of the same folder, such
        // as "a/../b" for "b", does not lead to copying files onto themselves.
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
    auto detector = training::ReadDetectorOptions(trainingFolder);
    if (!detector)
        return util::MakeError(detector.error());
    // Warnings do not stop the run; they go to the log and, if given, to the caller's stream.
    for (const auto& warning : detector->warnings) {
        util::Log(util::LogLevel::Warning, "reprocess", warning);
        if (options.messages)
            *options.messages << "warning: " << warning << "\n";
    }
    const std::string& args = detector->text;

    BatchFrames frames{options.installFolder, acq, stem, ExistingFrames(acq, stem)};
    result.frames = static_cast<int>(frames.present.count());
    result.framesAbove300 = HasFramesAbove300(acq, stem);

    platform::BatchScript script;
    if (options.microbeam) {
        // Frame 0 itself must exist here, even if the stem came from a higher frame; its size is
        // used for the whole batch.
        const std::string frame0 = util::JoinPath(acq, "img", stem + "0.jpg");
        auto data = util::ReadFile(util::PathFromUtf8(frame0));
        if (!data)
            return util::MakeError(data.error());
        auto size = imaging::ReadJpegSize(*data);
        if (!size)
            return util::MakeError(frame0 + ": " + size.error());
        // The result of loading is ignored, so a failed load does not end the run. With all four
        // fields empty the region is built from 330, 1100, 200 and 1000.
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
        // The reset must come before either route, since afterwards it would hit the new
        // detections.
        if (auto reset = ResetTrackingFiles(acq); !reset)
            return util::MakeError(reset.error());
        if (options.inProcess)
            ProcessFramesInProcess(frames, args, options.roundedOrganism, options);
        else
            script = TrackingBatch(frames, args, options.roundedOrganism);
    }

    // Microbeam enters here even when inProcess is set; only in-process tracking skips the script,
    // which then stays empty.
    if (options.microbeam || !options.inProcess) {
        std::error_code ec;
        fs::create_directories(util::PathFromUtf8(options.workFolder), ec);
        auto path = WriteBatch(options.workFolder, script, options.dialect);
        if (!path)
            return util::MakeError(path.error());
        const int status = platform::RunAndWait(
            platform::ScriptCommand(*path, options.workFolder, options.dialect), true);
        if (status != 0) {
            return util::MakeError(*path + ": the batch ended with status " +
                                   std::to_string(status));
        }
        // An exit status of 0 is not enough: the progress file must also have reached
        // kBatchLastFrame, which catches a script that stopped early without an error status.
        if (ReadProgress(options.workFolder) < kBatchLastFrame) {
            return util::MakeError(*path + ": the batch did not report its end in " +
                                   util::JoinPath(options.workFolder, kProgressFile));
        }
    }

    // A failed search for bad frames is not an error here; badFrames is just not filled in, and
    // the track fields keep their initial values.
    if (options.microbeam) {
        auto bad = FindBadFrames(acq);
        if (bad)
            result.badFrames = *bad;
        return result;
    }
    tracking::RetrackOptions retrack;
    // The travel limit is read from the acquisition folder even when the training came from
    // another one; 28 stands in when no value can be read.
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
