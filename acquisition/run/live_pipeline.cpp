/*
 * Turns the jpg frames arriving in a station's folder into live results by starting external
 * programs and picking up the files they write on later looks. For each recording, prepare()
 * resets the tracker's recording and begin() resets the progress counters; step() is then called
 * repeatedly and takes either the tracking or the microbeam path. Both paths record how far they
 * got in progress_, from which catchingUp() tells whether the station still has work coming.
 * Pauses inside a step can let a stop through, so they compare generation_ with the value taken
 * before the pause.
 */
#include "acquisition/run/live_pipeline.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <sstream>

#include "acquisition/run/mosaic_batch.h"
#include "analysis/microbeam_table.h"
#include "platform/batch_script.h"
#include "store/acquisition_store.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::acquisition {

namespace fs = std::filesystem;

namespace {

// The first frame of a station, shown by the screen. A copy that fails (the file held
// by a reader) only leaves the earlier picture.
void CopyPreview(const std::string& frame, const std::string& installFolder) {
    (void)util::CopyFileOver(util::PathFromUtf8(frame),
                             util::PathFromUtf8(util::JoinPath(installFolder, "preview.jpg")),
                             util::RetryPolicy{1, 0, {}});
}

// An error while looking, such as an unreachable folder, counts as absent instead of throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(util::PathFromUtf8(path), ec);
}

// Splits at white space only, so quotes do not hold an option together; empty text gives no words.
std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

int WholeField(const std::string& text) {
    return static_cast<int>(util::RoundToInteger(util::LeadingNumber(text)));
}

} // namespace

bool StartInstalledTool(platform::ProcessStarter& processes, const std::string& installFolder,
                        const std::string& tool, std::vector<std::string> args,
                        platform::WindowStyle style) {
    platform::CommandLine command;
    command.program = util::JoinPath(installFolder, platform::ExecutableName(tool));
    command.args = std::move(args);
    command.workingFolder = installFolder;
    command.style = style;
    // The run's programs end with the program that runs it.
    command.endsWithProgram = true;
    return processes.start(command);
}

void LivePipeline::prepare(const std::string& folder, double pxPerMmX, double pxPerMmY) {
    tracking::StartLiveRecording(rec_, folder, pxPerMmX, pxPerMmY);
}

// Leaves the recording alone, so prepare() must already have pointed it at this station's folder.
void LivePipeline::begin(LiveStation station, long long startMs) {
    station_ = std::move(station);
    progress_ = LiveProgress{};
    progress_.showFirstFrame = true;
    progress_.lastProcessingMs = startMs;
    detectionStartMs_ = 0;
}

// False when cancel() ran during the wait; `generation` must be the value read before it.
bool LivePipeline::waitStill(int ms, unsigned generation) {
    services_.clock.wait(ms);
    return generation == generation_;
}

bool LivePipeline::startTool(const std::string& tool, std::vector<std::string> args) {
    return StartInstalledTool(services_.processes, services_.installFolder, tool, std::move(args));
}

// A failure or exception becomes the returned status. A stop during a pause is no failure: the
// step then ends early with success.
util::Status LivePipeline::step(const LiveFields& fields) {
    if (!fields.framesOnly) {
        const std::string prefix =
            store::FramePrefix(station_.folder, services_.app.link.deviceAddress);
        util::Status done;
        try {
            done =
                station_.microbeam ? microbeamStep(prefix, fields) : trackingStep(prefix, fields);
        } catch (const std::exception& e) {
            // Only the library throws here (memory, file system); the run halts with its word.
            done = util::MakeError(e.what());
        }
        if (!done) {
            return done;
        }
    }
    // After more than a minute without new work the station is given up as finished, but only once
    // a frame past the first has been tracked. Before that, catchingUp() ends the waiting by its
    // own time limit.
    if (services_.clock.nowMs() - progress_.lastProcessingMs > 60000 && progress_.lastTracked > 1) {
        progress_.lastTracked = 300;
    }
    return {};
}

// With a lapse of 30 and frame 12 tracked, this holds until frame 30 is tracked or 60000 ms have
// passed since the last new work, whichever comes first.
bool LivePipeline::catchingUp(double lapseSeconds) const {
    return static_cast<double>(progress_.lastTracked) < lapseSeconds &&
           services_.clock.nowMs() - progress_.lastProcessingMs <= 60000;
}

// Copies the station's first frame to the installation folder's preview and tells the
// page after a pause (pumping events first when `pump`). False when the run was stopped
// during the pause.
bool LivePipeline::showFirstFrame(const std::string& frame, bool pump, unsigned generation) {
    CopyPreview(frame, services_.installFolder);
    if (!waitStill(200, generation)) {
        return false;
    }
    // Pumping events can run a stop as well, hence the second check.
    if (pump) {
        services_.clock.pumpEvents();
        if (generation != generation_) {
            return false;
        }
    }
    services_.view.previewChanged();
    // Cleared only after the page was told, so a cancelled showing leaves the flag set.
    progress_.showFirstFrame = false;
    return true;
}

util::Status LivePipeline::trackingStep(const std::string& prefix, const LiveFields& fields) {
    auto& clock = services_.clock;
    auto& p = progress_;
    const unsigned gen = generation_;
    const int n = store::NextFrameIndex(prefix, p.lastConverted, "jpg");
    if (n > 0 && p.showFirstFrame &&
        !showFirstFrame(prefix + std::to_string(n) + ".jpg", true, gen)) {
        return {};
    }
    if (p.lastConverted < n) {
        const std::string frame = prefix + std::to_string(n);
        startTool("picdec", {"-grayscale", "-outfile", frame + ".pgm", frame + ".jpg"});
        // Advanced at launch, without waiting for picdec, so the next step does not convert the
        // same frame again. The pgm is found by a later look.
        p.lastConverted = n;
    }
    const int m = store::NextFrameIndex(prefix, p.lastDetected, "pgm");
    // One detector at a time: each appends its frame's block, and the tracker needs the
    // blocks in frame order. A detector that failed leaves no block; the next one starts
    // after a grace time.
    const bool detectorFree = p.lastDetected == 0 || rec_.lastTrackedFrame >= p.lastDetected ||
                              clock.nowMs() - detectionStartMs_ >= kDetectionGraceMs;
    // For example, after frame 5 went to blobscan, frame 6 waits until the tracker has reached
    // frame 5 or 5000 ms have passed since that start.
    if (p.lastDetected < m && detectorFree) {
        p.lastProcessingMs = clock.nowMs();
        detectionStartMs_ = p.lastProcessingMs;
        std::vector<std::string> args{prefix + std::to_string(m) + ".pgm"};
        // Each option has to be an argument of its own; the whole string would reach blobscan as
        // one.
        for (auto& w : SplitWords(station_.detectorOptions)) {
            args.push_back(std::move(w));
        }
        if (fields.roundShape) {
            args.push_back("-cp28662");
        }
        args.push_back("-ti" + std::to_string(m));
        startTool("blobscan", std::move(args));
        p.lastDetected = m;
    }
    // Runs on every step, even when no tool was started, because the detector's output appears
    // some time after its launch.
    auto step = tracking::TrackNextFrame(rec_, fields.maxTravel, canvas_);
    if (!step) {
        return util::MakeError(step.error());
    }
    // A negative frame means nothing new was tracked, so the labels and picture stay as they are.
    if (step->frame >= 0) {
        p.lastTracked = step->frame;
        services_.view.frameLabel(step->frameLabel);
        if (rec_.figures.hasParticle) {
            services_.view.particleLabel(std::to_string(rec_.figures.particle));
        }
        services_.view.liveUpdated(rec_);
        std::error_code ec;
        // The pgm is only an intermediate and goes once its frame is tracked; a failed removal is
        // ignored.
        fs::remove(util::PathFromUtf8(prefix + std::to_string(step->frame) + ".pgm"), ec);
    }
    return {};
}

util::Status LivePipeline::microbeamStep(const std::string& prefix, const LiveFields& fields) {
    auto& p = progress_;
    const int width = services_.app.imageWidth;
    const int height = services_.app.imageHeight;
    // A 1600 wide frame shrinks to 200 pixels and a 1024 wide one to 256. Other widths halt the
    // run, as the plate window could not be scaled.
    const int reduction = width == 1600 ? 8 : width == 1024 ? 4 : 0;
    if (reduction == 0) {
        return util::MakeError("frame width " + std::to_string(width) + " has no reduction");
    }
    const unsigned gen = generation_;
    const int n = store::NextFrameIndex(prefix, p.lastConverted, "jpg");
    if (n > 0) {
        p.lastConverted = n;
        if (p.showFirstFrame && !showFirstFrame(prefix + std::to_string(n) + ".jpg", false, gen)) {
            return {};
        }
    }
    services_.view.frameLabel(std::to_string(p.lastConverted));
    const std::string& folder = station_.folder;
    // Block 1 starts once frame 11 is seen and block 2 once frame 21 is, so a block's ten frames
    // are followed by a later one. At most one block starts per step.
    if (n > 0 && 10 * p.block < n) {
        p.lastProcessingMs = services_.clock.nowMs();
        // Converts a 1600 x 1200 field to reduced pixels, rounding down. An xs of 805 gives 805 /
        // 8 = 100 at width 1600, and 805 * 0.64 / 4 = 128 at width 1024.
        const auto scaled = [&](const std::string& field, double factor) {
            return static_cast<int>(std::floor(WholeField(field) * factor / reduction));
        };
        BlockBatchInput in;
        in.picdec = util::JoinPath(services_.installFolder, platform::ExecutableName("picdec"));
        in.beamgrid = util::JoinPath(services_.installFolder, platform::ExecutableName("beamgrid"));
        in.prefix = prefix;
        in.reduction = reduction;
        in.xs = scaled(fields.xs, width / 1600.0);
        in.xe = scaled(fields.xe, width / 1600.0);
        in.ys = scaled(fields.ys, height / 1200.0);
        in.ye = scaled(fields.ye, height / 1200.0);
        in.block = p.block;
        in.exists = Exists;
        const platform::ScriptDialect dialect = platform::NativeScriptDialect();
        const BlockBatch batch = BuildBlockBatch(in, p.lastBlockFrame);
        // Carried into the next batch, which continues from this frame.
        p.lastBlockFrame = batch.lastBlockFrame;
        const std::string script = util::JoinPath(folder, "micro", BlockBatchFileName(dialect));
        // A script that cannot be written ends the step before anything is started or the block
        // number moves on.
        if (auto written = platform::WriteScript(script, batch.script, dialect); !written) {
            return written;
        }
        const platform::CommandLine run =
            platform::ScriptCommand(script, services_.installFolder, dialect);
        services_.processes.start(run);
        p.block += 1;
        p.blockPending = true;
    } else if (p.blockPending) {
        // `block` already names the next block, so after block 1 was started it is 2 and the
        // picture awaited is m1.bmp.
        const std::string picture =
            util::JoinPath(folder, "micro", "m" + std::to_string(p.block - 1) + ".bmp");
        if (Exists(picture)) {
            services_.view.blockPicture(picture);
            services_.view.particleLabel(std::to_string(analysis::MicrobeamActivityTotal(folder)));
            p.blockPending = false;
        }
    }
    if (p.block > 30) {
        p.lastTracked = 300;
    }
    // Once the blocks cover every frame the lapse can bring and the last picture is in,
    // the station's processing is complete (the same rule as 30 blocks for five minutes,
    // for every lapse).
    const double lapseSeconds = fields.lapseSeconds;
    // With a lapse of 95 this holds at block 10, once the ninth picture is in; a tenth block would
    // need more than 100 frames. A lapse of 10 or less is complete at once, as no block is
    // expected.
    if (!p.blockPending && 10.0 * p.block >= lapseSeconds && p.lastTracked < lapseSeconds) {
        // Rounded up so that a fractional lapse is reached too: 95.5 gives 96, and catchingUp()
        // turns false.
        p.lastTracked = static_cast<long>(std::ceil(lapseSeconds));
    }
    return {};
}

} // namespace nd::acquisition
