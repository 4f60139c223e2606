/*
 * Runs a piece of work for each selected acquisition, one after another, and waits for an entry's
 * batch before going on to the next. Both public jobs hand a lambda to forEachSelected, which puts
 * up the progress panel and sets c_.busy. That flag is shared with the rest of the workbench, and
 * clearing it is how a run is stopped. Within an entry the order is expectJob, start the batch,
 * waitForJob, endOverdueBatch, and only then use what the batch wrote. finish takes the panel down
 * again.
 */
#include "workbench/core/mass_jobs.h"

#include <algorithm>

#include "tracking/detection_files.h"
#include "tracking/training_fit.h"
#include "training/detection_params.h"
#include "util/paths.h"
#include "workbench/core/headless_reprocess.h"
#include "workbench/core/reprocess_batch.h"

namespace nd::workbench {

bool MassJobs::forEachSelected(const std::string& startMessage,
                               const std::vector<std::string>& selected,
                               const std::function<bool(const std::string&)>& each) {
    c_.showMessage(startMessage);
    c_.view.acquisitionListVisible = false;
    c_.clock.wait(500);
    c_.busy = true;
    c_.view.progress = 0;
    c_.view.progressVisible = true;
    c_.view.nfileVisible = true;
    // A copy: the list may be refilled while a job's waits let the window run.
    const std::vector<std::string> entries = c_.view.acquisitions;
    // The list drives the loop, not `selected`, so the order of selection does not matter: with
    // the list "..", "a", "b" and the selection "b", "a", entry a runs before b. A selected name
    // that is not in the list is passed over.
    for (const auto& entry : entries) {
        if (!c_.busy)
            break;
        if (entry == ".." || std::find(selected.begin(), selected.end(), entry) == selected.end())
            continue;
        c_.showMessage(entry);
        c_.clock.wait(250);
        if (!each(entry))
            return false;
    }
    // A stop also ends here, so callers finish a stopped run like a complete one. False is kept
    // for a callback that gave up.
    return true;
}

void MassJobs::reprocessUsingTraining(const std::vector<std::string>& selected) {
    if (c_.originName.empty() || selected.empty())
        return;
    if (c_.dialogs.ask(
            "MASS REPROCESSING\n***********************\nWARNING: Current Process will be "
            "Replaced.\nProceed?",
            platform::Buttons::YesNoCancel) != platform::Answer::Yes) {
        return;
    }
    std::string misfits; // the entries whose training does not fit their animals
    c_.readParams(c_.originFolder);
    const bool done =
        forEachSelected("Starting Reprocess....", selected, [&](const std::string& entry) {
            const std::string folder = util::JoinPath(c_.projectFolder(), entry);
            // The origin already holds these files and is simply reprocessed with them. For the
            // others training.dat is required, while descriptor.dat is copied only when the origin
            // has one.
            if (entry != c_.originName) {
                if (!Exists(util::JoinPath(c_.originFolder, "training.dat"))) {
                    c_.dialogs.tell("training File not found! Reprocess origin folder first");
                    c_.hideMessage();
                    c_.view.nfileVisible = false;
                    c_.busy = false;
                    return false;
                }
                CopyOver(util::JoinPath(c_.originFolder, "training.dat"),
                         util::JoinPath(folder, "training.dat"));
                if (Exists(util::JoinPath(c_.originFolder, "descriptor.dat"))) {
                    CopyOver(util::JoinPath(c_.originFolder, "descriptor.dat"),
                             util::JoinPath(folder, "descriptor.dat"));
                }
            }
            c_.clock.wait(100);
            // A stop during the wait gets out before the tracking files are reset. Returning true
            // leaves it to the loop's own busy test to end the run, so finish is still reached.
            if (!c_.busy)
                return true;
            batches_.expectJob();
            (void)ResetTrackingFiles(folder);
            const std::string stem = FrameStemOf(folder);
            // The origin's parameter set, which the popup named, decides the detection.
            auto args = training::DetectorArgs(c_.originFolder);
            // Without frames or readable detector options no batch is started, and there is
            // nothing to wait for.
            if (!stem.empty() && args) {
                const BatchFrames frames{c_.installFolder, folder, stem,
                                         ExistingFrames(folder, stem)};
                if (batches_.startBatch(TrackingBatch(frames, *args, c_.view.roundedOrganism),
                                        JobKind::MassTracking, folder, stem))
                    batches_.waitForJob();
            }
            c_.showMessage(entry + " Tracking...");
            // Tracks from a batch cut short would be built from partial detections.
            const bool cutShort = c_.busy && batches_.endOverdueBatch();
            if (!cutShort && Exists(util::JoinPath(folder, tracking::kImageFile))) {
                batches_.rebuildAfterBatch(folder, false);
                if (auto fit = tracking::AssessTrainingFit(folder); fit && !fit->warning.empty())
                    misfits += (misfits.empty() ? "" : "\n") + entry + ": " + fit->warning;
            }
            c_.view.progress = 0;
            return true;
        });
    if (!done)
        return;
    // finish hides the message line, so the collected misfits are shown after it; shown earlier
    // they would be wiped out. They stand one entry per line.
    finish(false);
    if (!misfits.empty())
        c_.showMessage(misfits);
}

void MassJobs::exportZStackSequence(const std::vector<std::string>& selected) {
    if (selected.empty())
        return;
    // The result is not needed, as this callback has no path that returns false.
    forEachSelected("Generating ZStack Sequence....", selected, [&](const std::string& entry) {
        const std::string folder = util::JoinPath(c_.projectFolder(), entry);
        batches_.expectJob();
        c_.showMessage(entry + " Cleaning...");
        (void)FilterBadFramesForStack(folder, false, c_.filterServices(false));
        batches_.zStackBatch(folder, false);
        batches_.waitForJob();
        if (c_.busy)
            (void)batches_.endOverdueBatch();
        c_.showMessage(entry + " Tracking...");
        const std::string bmp = util::JoinPath(folder, "zstack.bmp");
        // The copy carries the entry's name, so the pictures of several acquisitions can lie side
        // by side in the project folder: entry "a1" gives "zstack_a1.bmp".
        if (Exists(bmp))
            CopyOver(bmp, util::JoinPath(c_.projectFolder(), "zstack_" + entry + ".bmp"));
        c_.view.progress = 0;
        return true;
    });
    finish(true);
}

void MassJobs::finish(bool openProject) {
    c_.showMessage("DONE!");
    c_.clock.wait(500);
    if (openProject)
        c_.browser.open(c_.projectFolder());
    // Cleared only after the pause and the opening of the folder, so the workbench still counts as
    // busy until then.
    c_.busy = false;
    c_.hideMessage();
    c_.view.nfileVisible = false;
    c_.view.acquisitionListVisible = true;
}

} // namespace nd::workbench
