/*
 * Runs reprocessing batches in the background and shows their progress in the window. A start
 * method saves the parameters, clears old results, builds a script and hands it to startBatch,
 * which records what was started and arms the monitor. From then on monitorTick reads the progress
 * file in the installation folder and re-arms itself until the last frame is reported, then the
 * follower for that kind of job finishes the work. The shared context's busy flag doubles as the
 * stop signal for tracking and microbeam jobs. jobFinished_ has to be cleared before a job that
 * someone waits for, since startBatch leaves it alone.
 */
#include "workbench/core/batch_jobs.h"

#include <filesystem>

#include "analysis/microbeam_table.h"
#include "imaging/jpeg_decode.h"
#include "tracking/detection_files.h"
#include "training/detection_params.h"
#include "util/file_ops.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"
#include "workbench/core/headless_reprocess.h"
#include "workbench/core/reprocess_batch.h"
#include "workbench/core/track_rebuild.h"

namespace nd::workbench {

namespace fs = std::filesystem;

// Tells a running batch from a stale progress file by reading the progress twice, about two
// seconds apart. Only a number that has grown and is still below the last frame counts as running;
// a value left by a batch that stopped halfway stays the same and does not block a new start.
bool BatchJobs::anotherBatchRunning() {
    const int first = ReadProgress(c_.installFolder);
    if (first <= 0 || first >= kBatchLastFrame)
        return false;
    c_.clock.wait(1000);
    // Lets the window handle its events between the two waits, so it does not seem frozen for the
    // whole two seconds.
    c_.clock.pumpEvents();
    c_.clock.wait(1000);
    const int second = ReadProgress(c_.installFolder);
    if (second > first && second < kBatchLastFrame) {
        // The estimate assumes ten frames a second: with 50 frames to go the message says 5
        // seconds.
        c_.dialogs.tell("Please Wait for last process to finish" +
                        util::FormatShortest((kBatchLastFrame - second) / 10.0) + " seconds");
        return true;
    }
    return false;
}

void BatchJobs::reprocessImages() {
    // The check is skipped while busy, because then the press means stop, and the job's own moving
    // progress would otherwise turn it away.
    if (!c_.busy && anotherBatchRunning())
        return;
    c_.view.frameRepairVisible = false;
    c_.view.exportBmpVisible = true;
    // A press during a job is the stop. Clearing busy is enough to end the following: the next
    // tick of followFrames or followMicrobeam sees it and returns without arming the monitor
    // again, and waitForJob leaves its loop.
    if (c_.busy) {
        c_.view.reprocessCaption = "[PROCESS]";
        c_.busy = false;
        c_.view.nfileVisible = false;
        return;
    }
    if (c_.acquisitionFolder.empty() || !Exists(c_.acquisitionFolder))
        return;
    if (!c_.saveSetup(c_.acquisitionFolder))
        return; // the batch would read a setup it was not given
    // Only a notice. The batch still runs for the frames it can take.
    if (HasFramesAbove300(c_.acquisitionFolder, c_.frameStem)) {
        c_.dialogs.tell("frames above 300 are not reprocessed");
    }
    // Bad frames can only be filtered once an earlier run has left the image file. The result is
    // ignored, so a failed filter does not hold up the reprocessing.
    if (Exists(util::JoinPath(c_.acquisitionFolder, tracking::kImageFile))) {
        (void)FilterBadFrames(c_.acquisitionFolder, true, c_.filterServices(true));
    }
    if (c_.view.mode == 1) {
        startMicrobeamBatch();
    } else {
        startTrackingBatch();
    }
}

// Writes the script to the installation folder, starts it, and only then records the job. When
// writing or starting fails, the fields still describe the previous job and the monitor is not
// armed; the caller gets false and resets its own view state.
bool BatchJobs::startBatch(const platform::BatchScript& script, JobKind kind,
                           const std::string& folder, const std::string& stem) {
    auto path = WriteBatch(c_.installFolder, script, c_.dialect);
    if (!path) {
        util::Log(util::LogLevel::Error, "batch", path.error());
        return false;
    }
    const platform::CommandLine command =
        platform::ScriptCommand(*path, c_.installFolder, c_.dialect);
    if (!c_.starter.start(command)) {
        util::Log(util::LogLevel::Error, "batch", "cannot start " + *path);
        return false;
    }
    util::Log(util::LogLevel::Info, "batch", *path + " started for " + folder);
    // Kept for endOverdueBatch, which ends the batch by the name of this program.
    batchProgram_ = command.program;
    jobKind_ = kind;
    // The followers use this copy of folder and stem, not the context's, so loading another
    // acquisition meanwhile does not change which pictures they look for.
    jobFolder_ = folder;
    jobStem_ = stem;
    c_.monitor = true;
    c_.view.nfileVisible = true;
    // The window starts its monitor timer when it mirrors the state; the waits that follow
    // a start (mass runs, z-stack sequences) depend on that timer's ticks to end.
    c_.notify();
    return true;
}

// Does nothing when the job has finished or none was ever started, so it can be called after every
// wait.
bool BatchJobs::endOverdueBatch() {
    if (jobFinished_ || batchProgram_.empty())
        return false;
    // Past the cap the batch is ended, so that the next one never runs beside it.
    util::Log(util::LogLevel::Warning, "batch", batchProgram_ + " ended past its time cap");
    // Only the file name is passed on, without its folders: a program recorded as /bin/sh is ended
    // as sh.
    c_.starter.endStarted(util::PathToUtf8(util::PathFromUtf8(batchProgram_).filename()));
    c_.monitor = false;
    return true;
}

// Saves the parameters, asks for confirmation, clears the old tracking files and starts the batch,
// in that order. Cancelling therefore leaves the earlier tracking files in place, though the
// parameters are already saved.
bool BatchJobs::startTrackingBatch() {
    const auto fail = [this] {
        c_.dialogs.tell("Error processing tracking files");
        c_.busy = false;
        c_.monitor = false;
        c_.view.nfileVisible = false;
        return false;
    };
    c_.viewToParams();
    // Both copies are needed: DetectorArgs below reads the one in the installation folder, and the
    // one in the acquisition folder keeps the parameters with the results they produced.
    if (!training::SaveDetectionParamsTo(c_.installFolder, c_.panel.fields()) ||
        !training::SaveDetectionParamsTo(c_.acquisitionFolder, c_.panel.fields())) {
        return fail();
    }
    if (Exists(util::JoinPath(c_.installFolder, "descriptor.dat"))) {
        CopyOver(util::JoinPath(c_.installFolder, "descriptor.dat"),
                 util::JoinPath(c_.acquisitionFolder, "descriptor.dat"));
    }
    c_.view.progress = 0;
    c_.view.progressVisible = true;
    c_.view.nfile = "0";
    c_.view.nfileVisible = true;
    c_.endTrainingPick();
    c_.busy = true;
    c_.view.reprocessCaption = "[STOP]";
    // Shows the reset progress and the [STOP] caption before the question below holds up the
    // method.
    c_.notify();
    if (c_.dialogs.ask("Proceed?", platform::Buttons::OkCancel) != platform::Answer::Ok) {
        c_.view.reprocessCaption = "[PROCESS]";
        c_.busy = false;
        return false;
    }
    // The old files go before the batch starts, so that its results are not mixed with those of an
    // earlier run.
    if (!ResetTrackingFiles(c_.acquisitionFolder))
        return fail();
    auto args = training::DetectorArgs(c_.installFolder);
    if (!args)
        return fail();
    const BatchFrames frames{c_.installFolder, c_.acquisitionFolder, c_.frameStem,
                             ExistingFrames(c_.acquisitionFolder, c_.frameStem)};
    if (!startBatch(TrackingBatch(frames, *args, c_.view.roundedOrganism), JobKind::Tracking,
                    c_.acquisitionFolder, c_.frameStem))
        return fail();
    return true;
}

// Like the tracking start, but without a question, and with a script that also needs the picture
// size and the plate window. The size is read from frame 0, so that frame must exist and be a
// readable JPEG.
bool BatchJobs::startMicrobeamBatch() {
    c_.view.reprocessCaption = "[STOP]";
    c_.view.nfileVisible = true;
    c_.viewToParams();
    for (const auto& folder : {c_.installFolder, c_.acquisitionFolder}) {
        auto saved = training::SaveDetectionParamsTo(folder, c_.panel.fields());
        if (!saved) {
            // The batch would detect with the previous parameters.
            c_.dialogs.tell(saved.error());
            c_.view.reprocessCaption = "[PROCESS]";
            c_.view.nfileVisible = false;
            return false;
        }
    }
    (void)ResetMicrobeamFiles(c_.acquisitionFolder);
    c_.busy = true;
    c_.view.progress = 0;
    c_.view.progressVisible = true;
    // Starts the block count again, so that followMicrobeam shows the first block of this run as
    // new.
    blocksShown_ = 0;
    const std::string frame0 = util::JoinPath(c_.acquisitionFolder, "img", c_.frameStem + "0.jpg");
    auto data = util::ReadFile(util::PathFromUtf8(frame0));
    // A file that cannot be read is turned into the same kind of error as a bad JPEG, so one test
    // below covers both.
    auto size = data ? imaging::ReadJpegSize(*data)
                     : util::Expected<imaging::JpegSize>(util::MakeError(""));
    if (!size)
        return false; // frame 0 is no JPEG: no batch
    const BatchFrames frames{c_.installFolder, c_.acquisitionFolder, c_.frameStem,
                             ExistingFrames(c_.acquisitionFolder, c_.frameStem)};
    // The plate window comes from the text boxes, in the order x1, x2, y1, y2, and is read as
    // numbers here.
    auto script =
        MicrobeamBatch(frames, size->width, size->height,
                       {util::LeadingNumber(c_.view.x1), util::LeadingNumber(c_.view.x2),
                        util::LeadingNumber(c_.view.y1), util::LeadingNumber(c_.view.y2)});
    if (!script) {
        if (script.error() == kDiscontinuity) {
            c_.dialogs.ask(kDiscontinuity, platform::Buttons::OkCancel, "ERROR");
        }
        return false;
    }
    return startBatch(*script, JobKind::Microbeam, c_.acquisitionFolder, c_.frameStem);
}

// Rebuilds the tracks from the detections with the panel's current settings. An empty travel field
// means 28; a filled one is used as it stands. The ask flag goes both to the rebuild and to the
// filter services, so a run after a batch can pass false and go through without questions.
void BatchJobs::rebuildAfterBatch(const std::string& folder, bool ask) {
    tracking::RetrackOptions options;
    options.maxTravel =
        c_.panel.text(training::mt).empty() ? 28 : c_.panel.fields().number(training::mt);
    options.predictionFilter = c_.view.kalman;
    auto rebuilt = RebuildTracks(folder, ask, options, c_.filterServices(ask));
    if (!rebuilt)
        c_.dialogs.tell(rebuilt.error());
}

// Each tick is a single shot: monitor is cleared first, and only keepFollowing sets it again. A
// follower that returns early, because of a stop or the end of the batch, thereby ends the
// monitoring.
void BatchJobs::monitorTick() {
    c_.monitor = false;
    switch (jobKind_) {
    case JobKind::Tracking:
    case JobKind::ZStack:
        followFrames();
        break;
    case JobKind::MassTracking:
        followMass();
        break;
    case JobKind::Microbeam:
        followMicrobeam();
        break;
    case JobKind::None:
        break;
    }
}

std::string BatchJobs::jobFrame(int n) const {
    return util::JoinPath(jobFolder_, "img", jobStem_ + std::to_string(n) + ".jpg");
}

std::string BatchJobs::blockPicture(int block) const {
    return util::JoinPath(jobFolder_, "micro", "m" + std::to_string(block) + ".bmp");
}

void BatchJobs::keepFollowing() {
    c_.monitor = true;
    c_.notify();
}

// Serves tracking and z-stack jobs. Only a tracking job heeds the busy flag; a z-stack is followed
// to its end whatever the flag says.
void BatchJobs::followFrames() {
    if (jobKind_ == JobKind::Tracking && !c_.busy)
        return;
    std::string line;
    const int p = ReadProgress(c_.installFolder, &line);
    // An empty line means there was no progress to read on this tick, so the last number and
    // picture stay on screen.
    if (!line.empty()) {
        c_.view.progress = p;
        c_.view.nfile = line;
        if (Exists(jobFrame(p)))
            c_.drawPicture(jobFrame(p));
    }
    if (p < kBatchLastFrame)
        return keepFollowing();
    if (jobKind_ == JobKind::Tracking) {
        // The window gets the final progress now, since the rebuild that follows can take a while.
        c_.notify();
        rebuildAfterBatch(jobFolder_, false);
        c_.tellTrainingFit(jobFolder_);
        c_.busy = false;
        c_.view.reprocessCaption = "[Process]";
        c_.dialogs.tell("Done!");
    } else {
        // Gives the batch half a second after its last progress report before the stack picture is
        // read.
        c_.clock.wait(500);
        c_.view.progress = kBatchLastFrame;
        c_.drawPicture(util::JoinPath(jobFolder_, "zstack.bmp"));
        c_.view.viewer.outline = false;
    }
    // Set last, so that a wait on a z-stack goes on only after its picture has been drawn.
    jobFinished_ = true;
    c_.notify();
}

// The mass batch fills the bar only (no frame drawn) and does not look at the busy flag.
void BatchJobs::followMass() {
    std::string line;
    const int p = ReadProgress(c_.installFolder, &line);
    if (!line.empty())
        c_.view.progress = p;
    if (p < kBatchLastFrame)
        return keepFollowing();
    c_.clock.wait(500);
    c_.view.progress = kBatchLastFrame;
    // This is what releases waitForJob before its time cap.
    jobFinished_ = true;
    c_.notify();
}

void BatchJobs::followMicrobeam() {
    if (!c_.busy)
        return;
    std::string line;
    const int p = ReadProgress(c_.installFolder, &line);
    if (!line.empty()) {
        c_.view.nfile = line;
        c_.view.progress = p;
        if (Exists(jobFrame(p))) {
            c_.drawPicture(jobFrame(p));
            // Remembered because at the end progress may point to a frame that does not exist, and
            // the viewer then goes back to the last one that did.
            lastFrameShown_ = jobFrame(p);
        }
    }
    // The activity total so far; with drawAll every block's picture goes on the viewer.
    const auto blocks = [this](bool drawAll) {
        double sum = 0;
        int count = 0;
        if (auto table = analysis::ReadMicrobeamTable(jobFolder_)) {
            for (const auto& block : *table) {
                sum += block.activity;
                // Counted before it is used, so the first row of the table belongs to m1.bmp. Two
                // blocks with activities 2.5 and 4 give a total of 6.5 and a count of 2.
                ++count;
                if (drawAll && Exists(blockPicture(count)))
                    c_.view.viewer.andPictures.push_back(blockPicture(count));
            }
        }
        c_.view.activity = util::FormatFixed(sum, 1, util::SystemDecimalSeparator());
        return count;
    };
    if (p < kBatchLastFrame) {
        const int count = blocks(false);
        // Adds the newest block only. If the count goes from 3 to 5 between two ticks, m5.bmp is
        // added and m4.bmp waits for the final pass, which goes through every block.
        if (count > blocksShown_) {
            if (Exists(blockPicture(count)))
                c_.view.viewer.andPictures.push_back(blockPicture(count));
            blocksShown_ = count;
        }
        return keepFollowing();
    }
    if (!lastFrameShown_.empty())
        c_.drawPicture(lastFrameShown_);
    blocks(true);
    c_.busy = false;
    c_.view.reprocessCaption = "[Process]";
    auto bad = FindBadFrames(jobFolder_);
    c_.notify();
    // A check that itself fails ends in the plain message too; only a non-empty list of bad frames
    // asks for another run.
    if (bad && !bad->empty()) {
        c_.dialogs.tell("REPROCESS AGAIN! BAD Images detected: " + *bad);
    } else {
        c_.dialogs.tell("Done!");
    }
    jobFinished_ = true;
}

void BatchJobs::reprocessRoutes() {
    if (c_.acquisitionFolder.empty() || !Exists(c_.acquisitionFolder))
        return;
    // The rebuild works on the files of an earlier batch, and the image file is the sign that
    // there was one.
    if (!Exists(util::JoinPath(c_.acquisitionFolder, tracking::kImageFile))) {
        c_.dialogs.tell("Image backgroung file not found. Please reprocess acquisition");
        return;
    }
    // Must come before the rebuild, which takes its travel limit from the panel.
    c_.readParams(c_.acquisitionFolder);
    rebuildAfterBatch(c_.acquisitionFolder, true);
    c_.dialogs.tell("end of routes processing");
}

// Waits in steps of 100 ms, at most 600 of them, so the cap is 60 seconds of waiting. The loop
// also ends at once when busy is false, so a caller has to hold busy for as long as it wants to
// wait.
void BatchJobs::waitForJob() {
    for (int step = 0; step < 600 && !jobFinished_ && c_.busy; ++step) {
        c_.clock.wait(100);
    }
}

void BatchJobs::zStackBatch(const std::string& folder, bool openWhenDone) {
    std::error_code ec;
    // Removes the progress of the batch before; otherwise the first tick could read its end value
    // and take the new stack for finished. An error, such as no file, is ignored.
    fs::remove(util::PathFromUtf8(util::JoinPath(c_.installFolder, kProgressFile)), ec);
    const std::string stem = FrameStemOf(folder);
    if (stem.empty())
        return;
    const BatchFrames frames{c_.installFolder, folder, stem, ExistingFrames(folder, stem)};
    const std::string stack = util::JoinPath(folder, "zstack.pgm");
    // The first frame present among 0 to 10 becomes the starting picture of the stack. With frames
    // 0 and 1 missing, frame 2 is decoded and copied to zstack.pgm, and the loop stops there.
    for (int n = 0; n <= 10; ++n) {
        if (!frames.present.test(static_cast<size_t>(n)))
            continue;
        const std::string img = util::JoinPath(folder, "img", stem + std::to_string(n));
        c_.starter.start({util::JoinPath(c_.installFolder, platform::ExecutableName("picdec")),
                          {"-grayscale", "-outfile", img + ".pgm", img + ".jpg"},
                          c_.installFolder,
                          platform::WindowStyle::Hidden});
        // The decoder runs on its own, so its output is given half a second to appear, and another
        // half if it is not there yet.
        c_.clock.wait(500);
        if (!Exists(img + ".pgm"))
            c_.clock.wait(500);
        CopyOver(img + ".pgm", stack);
        break;
    }
    const auto script = ZStackBatch(frames, openWhenDone);
    c_.clock.wait(100);
    (void)startBatch(script, JobKind::ZStack, folder, stem);
}

void BatchJobs::exportZStack() {
    if (c_.acquisitionFolder.empty() || !Exists(c_.acquisitionFolder))
        return;
    if (c_.view.mode == 1) {
        c_.dialogs.tell("Z-Stack plot not implemented for Microbeam acquisition!");
        return;
    }
    c_.view.progress = 0;
    c_.view.progressVisible = true;
    c_.view.exportBmpVisible = true;
    auto applied = FilterBadFramesForStack(c_.acquisitionFolder, false, c_.filterServices(false));
    // A failed or refused cleaning is only reported; the stack is still made from the frames as
    // they are.
    if (!applied || !*applied)
        c_.dialogs.tell("Warning!: Image cleaning not applied");
    // Cleared before the start, so that the end of an earlier job is not taken for the end of this
    // one.
    jobFinished_ = false;
    zStackBatch(c_.acquisitionFolder, true);
}

} // namespace nd::workbench
