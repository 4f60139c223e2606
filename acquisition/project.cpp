/*
 * Handles the project name and what belongs to a project: its training file, station list and
 * set-up. The training in use is the copy in the installation folder, so select() and
 * loadStartupTraining() copy a file there before params_.load(). projectFolder() is derived from
 * the name in the shared state, so that name has to be current first. The remaining methods ask
 * for a run's base name and shut the device down.
 */
#include "acquisition/project.h"

#include <filesystem>

#include "device/device.h"
#include "store/acquisition_store.h"
#include "store/names.h"
#include "store/run_files.h"
#include "util/file_ops.h"
#include "util/paths.h"

namespace nd::acquisition {

namespace {

// The error_code overload gives false instead of throwing when the path cannot be examined. A
// folder with that name counts as absent too.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(util::PathFromUtf8(path), ec);
}

// Copies a file over another; a failure is told, naming the files.
bool CopyOver(const std::string& from, const std::string& to, platform::Dialogs& dialogs) {
    if (auto copied = util::CopyFileOver(util::PathFromUtf8(from), util::PathFromUtf8(to));
        !copied) {
        dialogs.tell("Cannot copy " + from + " to " + to + ": " + copied.error());
        return false;
    }
    return true;
}

} // namespace

void ProjectController::edited(const std::string& text) {
    const auto e = store::LimitProjectField(text);
    ctx_.state.projectText = e.text;
    // The shortened text is shown before the message box opens, so the operator sees the result
    // while reading the message.
    ctx_.notify();
    if (e.announced) {
        ctx_.dialogs.tell(kProjectTooLong);
    }
}

void ProjectController::lostFocus() {
    ctx_.state.projectText = store::CommitProjectField(ctx_.state.projectText, false);
    ctx_.notify();
}

// Returns the same text it stores in the state, so the run and the screen use one name.
std::string ProjectController::commitForRun() {
    ctx_.state.projectText = store::CommitProjectField(ctx_.state.projectText, true);
    ctx_.notify();
    return ctx_.state.projectText;
}

std::string ProjectController::projectFolder() const {
    return store::ProjectPath(ctx_.installFolder, ctx_.state.projectText);
}

void ProjectController::toggleList() {
    auto& s = ctx_.state;
    if (s.projectListVisible) {
        s.projectListVisible = false;
    } else {
        // The list is read again at each opening, not kept from the last one.
        s.projectList = store::ListProjects(ctx_.installFolder);
        s.projectListVisible = true;
    }
    ctx_.notify();
}

void ProjectController::select(const std::string& name) {
    auto& s = ctx_.state;
    s.projectText = name;
    ctx_.notify();
    const std::string folder = store::ProjectPath(ctx_.installFolder, name);
    const std::string saved = util::JoinPath(folder, training::kTrainingFile);
    // No question is asked when the project has no saved training. In that case, as after No, only
    // the name changes, and parameters, stations and set-up stay as they are.
    if (Exists(saved) && ctx_.dialogs.ask(kLoadTrainingQuestion, platform::Buttons::YesNo) ==
                             platform::Answer::Yes) {
        // The parameters are reloaded only after a successful copy, since otherwise the
        // installation folder may not hold this project's training. Stations and set-up are read
        // from the project folder itself, so they are loaded either way.
        if (CopyOver(saved, util::JoinPath(ctx_.installFolder, training::kTrainingFile),
                     ctx_.dialogs)) {
            params_.load();
        }
        carousel_.loadStations(folder);
        s.microbeam = setup_.loadSetup(folder);
        // A microbeam set-up hides the training marks, because ComposePreview() leaves out their
        // layer when this is false.
        s.silhouetteVisible = !s.microbeam;
        ctx_.notify();
        ctx_.device.captureFrame(ctx_.address());
    }
    s.projectListVisible = false;
    ctx_.notify();
}

void ProjectController::loadStartupTraining() {
    const std::string current = util::JoinPath(ctx_.installFolder, training::kTrainingFile);
    const std::string project = util::JoinPath(projectFolder(), training::kTrainingFile);
    const std::string def = util::JoinPath(ctx_.installFolder, training::kDefaultTrainingFile);
    // The project's own training comes before the default one. With neither file, nothing is
    // copied and load() works with what the installation folder holds.
    if (Exists(project)) {
        CopyOver(project, current, ctx_.dialogs);
    } else if (Exists(def)) {
        CopyOver(def, current, ctx_.dialogs);
    }
    if (params_.load() == training::LoadOutcome::CreatedDefaults) {
        // The configuration is read first because writing it needs the training label, which the
        // screen state does not supply here; the project name and light level come from the state.
        const auto config = store::ReadScreenConfig(ctx_.installFolder);
        (void)store::WriteConfig(ctx_.installFolder,
                                 {ctx_.state.projectText, config.trainingLabel,
                                  ctx_.state.lightLevel, ctx_.app.fieldSeparator});
    }
    carousel_.loadStations(projectFolder());
}

// Closing the input box, an entry judged cancelled and a refused trimmed name all give nullopt, so
// the caller has one case to test.
std::optional<std::string> ProjectController::askBaseName(bool cycleRun) {
    const auto answer = ctx_.dialogs.input(store::BaseNamePrompt(cycleRun),
                                           store::BaseNameTitle(cycleRun, ctx_.state.projectText));
    if (!answer) {
        return std::nullopt;
    }
    const auto entry = store::CheckBaseName(*answer);
    if (entry.cancelled) {
        return std::nullopt;
    }
    if (entry.trimmed && ctx_.dialogs.ask(entry.trimmedMessage, platform::Buttons::OkCancel) !=
                             platform::Answer::Ok) {
        return std::nullopt;
    }
    return entry.name;
}

void ProjectController::shutdown(device::DeviceView& view) {
    if (ctx_.dialogs.ask(kShutdownQuestion, platform::Buttons::YesNo) != platform::Answer::Yes) {
        return;
    }
    // The panel and the countdown come only after the command has succeeded; a result below 1 is
    // told and leaves the screen as it was.
    if (ctx_.device.shutdownDevice() < 1) {
        ctx_.dialogs.tell(kShutdownError);
        return;
    }
    ctx_.state.messagesVisible = true;
    ctx_.notify();
    device::ShutdownCountdown(ctx_.clock, view, 15);
}

} // namespace nd::acquisition
