/*
 * Supplies the small steps shared by the workbench's jobs: file lookups, messages, the viewer
 * scene, the exchange of values between view and parameter panel, and the choice of the track
 * file. The view holds the plate window and diameter as text, and numbers are parsed from it at
 * each use. View and panel are separate copies, brought in line by paramsToView and viewToParams.
 * Drawing a picture replaces the scene data without calling the changed hook, so a caller that
 * wants it shown at once has to notify.
 */
#include "workbench/core/workbench_context.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "analysis/chemotaxis.h"
#include "store/acquisition_store.h"
#include "store/setup_file.h"
#include "tracking/assignment_linker.h"
#include "tracking/training_fit.h"
#include "training/detection_params.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"
#include "workbench/core/service_adapters.h"
#include "workbench/core/track_rebuild.h"

namespace nd::workbench {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(util::PathFromUtf8(path), ec);
}

bool CopyOver(const std::string& from, const std::string& to) {
    return util::CopyFileOver(util::PathFromUtf8(from), util::PathFromUtf8(to)).ok();
}

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Any error ends the walk without an exception; the names gathered so far are still sorted and
    // returned.
    for (fs::directory_iterator it(util::PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(util::PathToUtf8(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string FrameFile(const std::string& folder, int n) {
    // The f is part of the pattern: for n = 1 it is f1.jpg, which c5f11.jpg does not end with.
    // Upper and lower case count as different here.
    const std::string end = "f" + std::to_string(n) + ".jpg";
    for (const auto& name : FileNames(folder)) {
        if (EndsWith(name, end))
            return name;
    }
    return {};
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int Round(double v) {
    return static_cast<int>(util::RoundHalfEven(v));
}

// The panel reads installFolder, and the session reads both. Members are built in the order of
// their declaration, so the struct has to keep installFolder before panel and panel before
// session.
WorkbenchContext::WorkbenchContext(std::string install, platform::Clock& clockService,
                                   platform::Dialogs& dialogService,
                                   platform::ProcessStarter& starterService,
                                   platform::FileBrowser& browserService,
                                   WorkbenchHooks windowHooks,
                                   platform::ScriptDialect scriptDialect)
    : installFolder(std::move(install)), clock(clockService), dialogs(dialogService),
      starter(starterService), browser(browserService), hooks(std::move(windowHooks)),
      dialect(scriptDialect), panel(installFolder, dialogService),
      session(installFolder, panel, clockService, dialogService, starterService,
              training::TrainingFiles::Workbench) {}

std::string WorkbenchContext::projectFolder() const {
    return store::ProjectPath(installFolder, projectName);
}

void WorkbenchContext::notify() {
    if (hooks.changed)
        hooks.changed();
}

void WorkbenchContext::showMessage(const std::string& text) {
    view.message = text;
    view.messageVisible = true;
    notify();
}

void WorkbenchContext::hideMessage() {
    view.messageVisible = false;
}

void WorkbenchContext::endTrainingPick() {
    // No picking is under way any more: a training in progress ends with it.
    session.cancel();
}

// Starts from a fresh scene, so the lines, texts, spots and AND pictures of the old one are gone.
// Overlays have to be added after this call.
void WorkbenchContext::drawPicture(const std::string& path) {
    ViewerScene scene;
    scene.picture = path;
    scene.plate = {util::LeadingNumber(view.x1), util::LeadingNumber(view.x2),
                   util::LeadingNumber(view.y1), util::LeadingNumber(view.y2)};
    view.viewer = std::move(scene);
}

// Replaces the ellipses and leaves the rest of the scene alone. The geometry is worked out in
// whole pixels from the view's texts; the side spots are red and the origin is blue.
void WorkbenchContext::drawSpots() {
    const auto g = analysis::MakeSpotGeometry(
        Round(util::LeadingNumber(view.x1)), Round(util::LeadingNumber(view.x2)),
        Round(util::LeadingNumber(view.y1)), Round(util::LeadingNumber(view.y2)),
        Round(util::LeadingNumber(view.chemoDiameter)));
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    view.viewer.ellipses = {{static_cast<double>(g.leftX), static_cast<double>(g.leftY),
                             static_cast<double>(g.rx), static_cast<double>(g.ry), red},
                            {static_cast<double>(g.rightX), static_cast<double>(g.rightY),
                             static_cast<double>(g.rx), static_cast<double>(g.ry), red},
                            {static_cast<double>(g.originX), static_cast<double>(g.originY),
                             static_cast<double>(g.rx), static_cast<double>(g.ry), blue}};
}

void WorkbenchContext::readParams(const std::string& folder) {
    // The workbench's reader: the folder's training.dat, else the installation folder's;
    // no defaults are set and nothing is saved.
    std::string file = util::JoinPath(folder, "training.dat");
    if (!Exists(file))
        file = util::JoinPath(installFolder, "training.dat");
    if (auto lines = util::ReadLines(util::PathFromUtf8(file))) {
        // The file's lines are laid over the panel's present fields. When neither file can be
        // read, the panel keeps its values and is still copied to the view.
        training::DetectionParams params = panel.fields();
        training::ApplyTrainingLines(params, *lines, training::kWorkbenchKeys);
        panel.setTexts(params);
    }
    paramsToView();
}

void WorkbenchContext::paramsToView() {
    view.x1 = panel.text(training::xs);
    view.x2 = panel.text(training::xe);
    view.y1 = panel.text(training::ys);
    view.y2 = panel.text(training::ye);
    view.psize = panel.text(training::mm);
}

void WorkbenchContext::viewToParams() {
    // Taking the full set first keeps the fields that have no box in the view.
    training::DetectionParams params = panel.fields();
    params[training::xs] = view.x1;
    params[training::xe] = view.x2;
    params[training::ys] = view.y1;
    params[training::ye] = view.y2;
    params[training::mm] = view.psize;
    panel.setTexts(params);
}

bool WorkbenchContext::saveSetup(const std::string& folder) {
    auto saved = store::SaveSetup(
        folder, {view.mode == 1, view.chemotaxis, view.chemoLayout == 0, view.chemoDiameter});
    if (!saved)
        dialogs.tell(saved.error());
    return saved.ok();
}

// Corrects the text in the box as well as the result: 70 becomes 50 and -3 becomes 25, while 0
// stays 0.
int WorkbenchContext::chemoDiameterChecked() {
    double d = util::LeadingNumber(view.chemoDiameter);
    if (d > 50)
        view.chemoDiameter = "50";
    if (d < 0)
        view.chemoDiameter = "25";
    return Round(util::LeadingNumber(view.chemoDiameter));
}

double WorkbenchContext::plateSizeChecked() {
    const double typed = util::LeadingNumber(view.psize);
    const double mm = training::PlateSizeOrDefault(typed);
    // An accepted size keeps the text as it was typed; the box is rewritten only when the default
    // took its place.
    if (mm != typed) {
        view.psize = util::FormatShortest(mm, '.');
    }
    return mm;
}

FilterServices WorkbenchContext::filterServices(bool ask) {
    // The callback holds this, so the services must not outlive the context. Without asking, it
    // leaves the viewer untouched.
    return FilterServicesFrom(dialogs, clock, [this, ask](const std::string& path, int frame) {
        if (!ask)
            return;
        drawPicture(path);
        view.viewer.texts.push_back({"#" + std::to_string(frame), 10, 10, {255, 0, 0}, 30});
        notify();
    });
}

TrackChoice WorkbenchContext::trackChoice(bool cutToMaxId) const {
    TrackChoice choice;
    choice.idMarks = view.idMarksEnabled;
    // The track numbers are parsed from the list texts in list order, so that entries and selected
    // match by position.
    for (const auto& e : view.idEntries)
        choice.entries.push_back(static_cast<int>(util::LeadingNumber(e)));
    choice.selected = view.idSelected;
    choice.cutToMaxId = cutToMaxId;
    return choice;
}

// An empty result means either that there is no warning or that the fit could not be assessed.
std::string WorkbenchContext::tellTrainingFit(const std::string& folder) {
    auto fit = tracking::AssessTrainingFit(folder);
    if (!fit || fit->warning.empty())
        return {};
    showMessage(fit->warning);
    return fit->warning;
}

} // namespace nd::workbench

namespace nd::workbench {

std::string WorkbenchContext::trackFile() {
    if (!view.assignedTracks) {
        return util::JoinPath(acquisitionFolder, tracking::kTrailsFile);
    }
    namespace fs = std::filesystem;
    const std::string assigned = util::JoinPath(acquisitionFolder, tracking::kAssignedTrailsFile);
    const auto assignedPath = util::PathFromUtf8(assigned);
    const auto trailsPath =
        util::PathFromUtf8(util::JoinPath(acquisitionFolder, tracking::kTrailsFile));
    std::error_code ec, ec2;
    const auto assignedTime = fs::last_write_time(assignedPath, ec);
    const auto trailsTime = fs::last_write_time(trailsPath, ec2);
    // A missing assigned file sets ec and counts as stale. If only worm_trails.csv is missing
    // there is nothing to compare with, and the assigned file is used as it is.
    const bool stale = ec || (!ec2 && assignedTime < trailsTime);
    // Without the detections no rebuild is tried, and the assigned path is returned as it stands.
    if (stale && Exists(util::JoinPath(acquisitionFolder, tracking::kWormsFile))) {
        // The travel limit comes from the acquisition's own parameters, with 28 when none can be
        // read there.
        auto rebuilt = RebuildAssignedTracks(
            acquisitionFolder, training::ReadMaxTravel(acquisitionFolder).value_or(28));
        if (!rebuilt) {
            dialogs.tell(rebuilt.error());
            return {};
        }
    }
    return assigned;
}

} // namespace nd::workbench
