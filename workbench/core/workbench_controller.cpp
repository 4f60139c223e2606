/*
 * Runs the workbench window's actions: browsing projects, loading an acquisition, stepping frames,
 * starting batches, rebuilding tracks, playing results back and writing reports and pictures. The
 * actions change the view's data, and notify tells the window to mirror it. The long operations
 * share busy_: their loops test it between steps, and a second press or STOP clears it while they
 * wait or pump events. A batch runs as a separate process: startBatch notes its kind, and
 * monitorTick then reads its progress up to the last frame and sets jobFinished_, for which the
 * mass jobs wait.
 */
#include "workbench/core/workbench_controller.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>

#include "analysis/chemotaxis.h"
#include "analysis/joint_report.h"
#include "analysis/microbeam_report.h"
#include "analysis/microbeam_table.h"
#include "analysis/tracking_report.h"
#include "imaging/jpeg_decode.h"
#include "store/acquisition_store.h"
#include "store/run_files.h"
#include "store/setup_file.h"
#include "training/detection_params.h"
#include "util/file_ops.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"
#include "workbench/core/headless_reprocess.h"
#include "workbench/core/report_chart.h"
#include "workbench/core/reprocess_batch.h"
#include "workbench/core/service_adapters.h"
#include "workbench/core/track_rebuild.h"

namespace nd::workbench {

namespace fs = std::filesystem;

namespace {

// Paths are kept as UTF-8 strings and converted at the file calls. On Windows a path built
// straight from a narrow string would be read in the system's code page, and names outside ASCII
// would be lost.
fs::path P(const std::string& path) {
    return util::PathFromUtf8(path);
}

// The error code overload turns a failed lookup into false instead of an exception, so an
// unreachable folder counts as absent.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(P(path), ec);
}

// Drops the reason for a failure. Where the operator has to be told it, as in the frame repairs of
// load and showFrame, the util copy is called directly.
bool CopyOver(const std::string& from, const std::string& to) {
    return util::CopyFileOver(P(from), P(to)).ok();
}

// A directory is listed in no fixed order; sorting makes the first match of FrameFile the same on
// every run. A folder that cannot be read gives an empty list.
std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(P(folder), ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(util::PathToUtf8(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The first file of the folder matching "*f" + n + ".jpg".
std::string FrameFile(const std::string& folder, int n) {
    // The f is part of the pattern: for n = 1 it is f1.jpg, which c5f11.jpg does not end with, so
    // frame 11 is not taken for frame 1.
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

} // namespace

// panel_ reads installFolder_, and session_ reads both. Members are built in the order of their
// declaration, not of this list, so the class has to declare them in that order.
WorkbenchController::WorkbenchController(std::string installFolder, platform::Clock& clock,
                                         platform::Dialogs& dialogs,
                                         platform::ProcessStarter& starter,
                                         platform::FileBrowser& browser, WorkbenchHooks hooks,
                                         platform::ScriptDialect dialect)
    : installFolder_(std::move(installFolder)), clock_(clock), dialogs_(dialogs), starter_(starter),
      browser_(browser), hooks_(std::move(hooks)), dialect_(dialect),
      panel_(installFolder_, dialogs), session_(installFolder_, panel_, clock, dialogs, starter,
                                                training::TrainingFiles::Workbench) {}

void WorkbenchController::parametersEdited() {
    paramsToView();
}

void WorkbenchController::redrawPreview() {
    drawPicture(util::JoinPath(installFolder_, "preview.jpg"));
}

void WorkbenchController::plateWindowMoved() {
    // Reading a parameter set also reports the window as changed; only a real move redraws.
    const bool moved =
        view_.x1 != panel_.text(training::xs) || view_.x2 != panel_.text(training::xe) ||
        view_.y1 != panel_.text(training::ys) || view_.y2 != panel_.text(training::ye);
    // Has to follow the comparison above, since it makes the view's texts equal to the panel's.
    paramsToView();
    if (moved)
        drawPicture(util::JoinPath(installFolder_, "preview.jpg"));
}

void WorkbenchController::endTrainingPick() {
    // No picking is under way any more: a training in progress ends with it.
    session_.cancel();
}

void WorkbenchController::notify() {
    if (hooks_.changed)
        hooks_.changed();
}

void WorkbenchController::showMessage(const std::string& text) {
    view_.message = text;
    view_.messageVisible = true;
    notify();
}

// Clears the flag without a notify, unlike showMessage.
void WorkbenchController::hideMessage() {
    view_.messageVisible = false;
}

std::string WorkbenchController::projectFolder() const {
    return store::ProjectPath(installFolder_, projectName_);
}

// ---------------------------------------------------------------- start-up and browsing

void WorkbenchController::startUp() {
    // While this is 0, plateScrolled returns at once, so a scroll reported while the view is being
    // filled cannot rewrite the plate window.
    redrawAllowed_ = 0;
    projectOpen_ = false;
    // Wipes the whole view, so it has to come before the fields set below.
    view_ = WorkbenchView{};
    view_.spacer = store::ReadLauncherConfig(installFolder_).fieldSeparator;
    monitor_ = false;
    viewerIndex_ = 0;
    endTrainingPick();
    view_.mode = store::LoadSetup(installFolder_).microbeam ? 1 : 0;
    readParams(installFolder_);
    const double x1 = util::LeadingNumber(view_.x1), x2 = util::LeadingNumber(view_.x2);
    const double y1 = util::LeadingNumber(view_.y1), y2 = util::LeadingNumber(view_.y2);
    // The scroll value is the mean of the plate's width and height: 330 to 1100 and 200 to 1000
    // give (770 + 800) / 2 = 785. It needs the texts that readParams has just filled in.
    view_.plateScroll = Round(((x2 - x1) + (y2 - y1)) / 2);
    view_.binChoices = {"5", "1"};
    view_.bin = "5";
    view_.viewer = ViewerScene{};
    view_.viewer.outline = false;
    view_.viewer.placeholder = "Select Project and Acquisition ";
    redrawAllowed_ = 1;
}

// The entry put in front is the way back: doubleClickAcquisition takes it as a return to the
// project list. The project list itself is made without it.
std::vector<std::string> WorkbenchController::listNames(const std::string& folder,
                                                        bool keepDotDot) const {
    std::vector<std::string> names = store::ListProjects(folder);
    if (keepDotDot)
        names.insert(names.begin(), "..");
    return names;
}

// An empty filter keeps every name; otherwise a name stays when it contains the filter text
// anywhere, and case counts.
void WorkbenchController::fillAcquisitions(const std::string& filter) {
    view_.acquisitions.clear();
    for (const auto& name : listNames(projectFolder(), true)) {
        if (filter.empty() || name.find(filter) != std::string::npos)
            view_.acquisitions.push_back(name);
    }
}

// One button opens and closes: with either list showing it hides both, otherwise it refills and
// shows the projects or, with a project open, its acquisitions.
void WorkbenchController::pressDir() {
    if (view_.projectListVisible || view_.acquisitionListVisible) {
        view_.projectListVisible = view_.acquisitionListVisible = false;
        view_.dirCaption = "...";
        return;
    }
    view_.dirCaption = "Ok";
    view_.projects.clear();
    view_.acquisitions.clear();
    if (!projectOpen_) {
        view_.projects = listNames(installFolder_, false);
        view_.projectListVisible = true;
        view_.acquisitionListVisible = false;
    } else {
        fillAcquisitions("");
        view_.acquisitionListVisible = true;
        view_.projectListVisible = false;
    }
}

void WorkbenchController::doubleClickProject(const std::string& name) {
    if (projectOpen_)
        return;
    // Set before the list is filled, because fillAcquisitions finds its folder through the project
    // name.
    projectName_ = name;
    fillAcquisitions("");
    projectOpen_ = true;
    view_.acquisitionListVisible = true;
    view_.projectListVisible = false;
}

void WorkbenchController::doubleClickAcquisition(const std::string& name) {
    if (name == "..") {
        view_.projects = listNames(installFolder_, false);
        projectOpen_ = false;
        // The training origin is an acquisition of the project being left. Clearing it makes
        // preparePopup hide the apply item until a new origin is chosen.
        originName_.clear();
        originFolder_.clear();
        view_.projectListVisible = true;
        view_.acquisitionListVisible = false;
        return;
    }
    // Project and acquisition relative to the installation folder. This text is more than a
    // caption: exploreAcquisition joins it to the installation folder to find the folder to open.
    view_.filepj = projectName_ + util::kNativeSeparator + name;
    view_.filepjRightAligned = false;
    view_.imageFolder = util::JoinPath(projectFolder(), name, "img");
    view_.projectListVisible = view_.acquisitionListVisible = false;
    view_.dirCaption = "...";
    viewerIndex_ = 0;
    // Nothing is loaded here; the flag asks for the timer, and loadTimerTick does the work.
    loadTimer_ = true;
}

void WorkbenchController::loadTimerTick() {
    // Cleared before the load, whose pauses let the window run, so that the timer does not start a
    // second load inside the first.
    loadTimer_ = false;
    const unsigned plots = plotsStarted_;
    load();
    clock_.wait(100);
    // Loaded twice, the picture settled; not over a playback pressed in between.
    if (plots == plotsStarted_)
        load();
}

void WorkbenchController::filterAcquisitions() {
    if (!projectOpen_)
        return;
    const auto answer = dialogs_.input("enter Filter String:", "List Filter");
    // No answer from the box counts as an empty filter and brings back the full list.
    fillAcquisitions(answer.value_or(""));
}

void WorkbenchController::removeFilter() {
    if (projectOpen_)
        fillAcquisitions("");
}

// Loading a training needs exactly one acquisition as its origin. Applying it works on one or
// more, but needs an origin loaded before.
void WorkbenchController::preparePopup(const std::vector<std::string>& selected) {
    view_.loadTrainingEnabled = selected.size() == 1;
    view_.applyTrainingVisible = !selected.empty() && !originName_.empty();
    view_.applyTrainingCaption = "Apply Training: " + originName_;
}

// ---------------------------------------------------------------- loading and the viewer

void WorkbenchController::readParams(const std::string& folder) {
    // The workbench's reader: the folder's training.dat, else the installation folder's;
    // no defaults are set and nothing is saved.
    std::string file = util::JoinPath(folder, "training.dat");
    if (!Exists(file))
        file = util::JoinPath(installFolder_, "training.dat");
    if (auto lines = util::ReadLines(P(file))) {
        // The file's lines are laid over the panel's present fields. When neither file can be
        // read, the panel keeps its values and is still copied to the view.
        training::DetectionParams params = panel_.fields();
        training::ApplyTrainingLines(params, *lines, training::kWorkbenchKeys);
        panel_.setTexts(params);
    }
    paramsToView();
}

void WorkbenchController::paramsToView() {
    view_.x1 = panel_.text(training::xs);
    view_.x2 = panel_.text(training::xe);
    view_.y1 = panel_.text(training::ys);
    view_.y2 = panel_.text(training::ye);
    view_.psize = panel_.text(training::mm);
}

void WorkbenchController::viewToParams() {
    // Taking the full set first keeps the fields that have no box in the view; an empty set here
    // would blank them in the panel.
    training::DetectionParams params = panel_.fields();
    params[training::xs] = view_.x1;
    params[training::xe] = view_.x2;
    params[training::ys] = view_.y1;
    params[training::ye] = view_.y2;
    params[training::mm] = view_.psize;
    panel_.setTexts(params);
}

// Starts from a fresh scene, so trails, texts, spots and AND pictures of the old one are gone and
// the outline flags are back at their defaults. Whatever belongs on top has to be added after this
// call. An empty path gives the plain area.
void WorkbenchController::drawPicture(const std::string& path) {
    ViewerScene scene;
    scene.picture = path;
    scene.plate = {util::LeadingNumber(view_.x1), util::LeadingNumber(view_.x2),
                   util::LeadingNumber(view_.y1), util::LeadingNumber(view_.y2)};
    view_.viewer = std::move(scene);
}

// Replaces the ellipses and leaves the rest of the scene alone, so it has to follow drawPicture,
// which would drop them. The side spots are red and the origin is blue.
void WorkbenchController::drawSpots() {
    const auto g = analysis::MakeSpotGeometry(
        Round(util::LeadingNumber(view_.x1)), Round(util::LeadingNumber(view_.x2)),
        Round(util::LeadingNumber(view_.y1)), Round(util::LeadingNumber(view_.y2)),
        Round(util::LeadingNumber(view_.chemoDiameter)));
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    view_.viewer.ellipses = {{static_cast<double>(g.leftX), static_cast<double>(g.leftY),
                              static_cast<double>(g.rx), static_cast<double>(g.ry), red},
                             {static_cast<double>(g.rightX), static_cast<double>(g.rightY),
                              static_cast<double>(g.rx), static_cast<double>(g.ry), red},
                             {static_cast<double>(g.originX), static_cast<double>(g.originY),
                              static_cast<double>(g.rx), static_cast<double>(g.ry), blue}};
}

// Corrects the text in the box as well as the result: 70 becomes 50 and -3 becomes 25, while 0
// stays 0. Text and number therefore agree when the setup or a report uses them afterwards.
int WorkbenchController::chemoDiameterChecked() {
    double d = util::LeadingNumber(view_.chemoDiameter);
    if (d > 50)
        view_.chemoDiameter = "50";
    if (d < 0)
        view_.chemoDiameter = "25";
    return Round(util::LeadingNumber(view_.chemoDiameter));
}

// Tells the operator why a save failed and returns false, which reprocessImages uses to stop
// before its batch.
bool WorkbenchController::saveSetup(const std::string& folder) {
    auto saved = store::SaveSetup(
        folder, {view_.mode == 1, view_.chemotaxis, view_.chemoLayout == 0, view_.chemoDiameter});
    if (!saved)
        dialogs_.tell(saved.error());
    return saved.ok();
}

void WorkbenchController::toggleChemotaxis() {
    view_.chemotaxis = !view_.chemotaxis;
    view_.chemoSetupButtonVisible = view_.chemotaxis;
    if (!view_.chemotaxis)
        view_.chemoSetupVisible = false;
    // The choice belongs to the loaded acquisition; with none loaded it goes to the installation
    // folder.
    saveSetup(acquisitionFolder_.empty() ? installFolder_ : acquisitionFolder_);
    // Spots are drawn for layout 0 alone; with another layout the old ones are cleared.
    if (view_.chemotaxis && view_.chemoLayout == 0) {
        drawSpots();
    } else {
        view_.viewer.ellipses.clear();
    }
}

void WorkbenchController::toggleChemoSetup() {
    view_.chemoSetupVisible = !view_.chemoSetupVisible;
}

void WorkbenchController::applyChemoSetup() {
    saveSetup(installFolder_);
    if (!acquisitionFolder_.empty()) {
        // Has to be saved before load, which reads the setup back from this folder and would
        // otherwise bring the old one back.
        saveSetup(acquisitionFolder_);
        load();
    }
    view_.chemoSetupVisible = false;
}

// Loads the acquisition whose img folder the view names: finds or repairs frame 0, takes the
// address and file stem from its name, draws it, reads parameters and setup, and ends with
// setMode. When frame 0 can be neither found nor repaired, it returns before acquisitionFolder_
// changes.
void WorkbenchController::load() {
    view_.dirCaption = "...";
    const std::string img = view_.imageFolder;
    std::string frame0 = FrameFile(img, 0);
    if (frame0.empty()) {
        // The first frame found among 1 to 20 stands in for frame 0. From c1_2f3.jpg the prefix is
        // c1_2f, and the copy is named c1_2f0.jpg. Setting frame0 ends the loop.
        for (int i = 1; i <= 20 && frame0.empty(); ++i) {
            const std::string found = FrameFile(img, i);
            if (found.empty())
                continue;
            const std::string prefix = found.substr(0, found.find('f') + 1);
            if (const auto copied = util::CopyFileOver(P(util::JoinPath(img, found)),
                                                       P(util::JoinPath(img, prefix + "0.jpg")));
                !copied.ok()) {
                dialogs_.tell("cannot repair frame 0: " + copied.error());
                return;
            }
            dialogs_.tell("Frame #0 not found. Replaced with Frame #" + std::to_string(i));
            frame0 = prefix + "0.jpg";
        }
        if (frame0.empty()) {
            dialogs_.tell("File 0 not found");
            return;
        }
    }
    const size_t f = frame0.find('f');
    // The address lies between the first letter and the f, with underscores for dots: c1_2f0.jpg
    // gives 1.2.
    std::string address = frame0.substr(1, f - 1);
    std::replace(address.begin(), address.end(), '_', '.');
    view_.deviceAddress = address;
    // The stem keeps the f, so adding a number and .jpg gives a frame's file name: c1_2f and 7
    // make c1_2f7.jpg.
    frameStem_ = frame0.substr(0, f + 1);
    // Clears decoded copies with this stem, such as the one zStackBatch makes of its first frame.
    // Files with another stem stay.
    for (const auto& name : FileNames(img)) {
        if (name.rfind(frameStem_, 0) == 0 && EndsWith(name, ".pgm")) {
            std::error_code ec;
            fs::remove(P(util::JoinPath(img, name)), ec);
        }
    }
    // Brings the list back to 0 to 99, all selected, which drops the larger numbers that a
    // playback of the acquisition before may have added.
    if (view_.idMarksEnabled) {
        view_.idEntries.clear();
        for (int i = 0; i <= 99; ++i)
            view_.idEntries.push_back(std::to_string(i));
        view_.idSelected.assign(100, true);
    }
    lastFrame_ = 0;
    for (const auto& name : FileNames(img)) {
        if (name.rfind(frameStem_, 0) == 0 && EndsWith(name, ".jpg")) {
            // Cuts out the number between stem and extension, 4 being the length of .jpg:
            // c1f12.jpg with the stem c1f leaves 12. The values are compared because in name order
            // f10 comes before f2.
            lastFrame_ =
                std::max(lastFrame_, static_cast<int>(util::LeadingNumber(name.substr(
                                         frameStem_.size(), name.size() - frameStem_.size() - 4))));
        }
    }
    const std::string framePath = util::JoinPath(img, frame0);
    // The size assumed when the JPEG header cannot be read; it is also the range of the scene's
    // coordinates.
    pictureWidth_ = 1600;
    pictureHeight_ = 1200;
    if (Exists(framePath)) {
        if (auto data = util::ReadFile(P(framePath))) {
            if (auto size = imaging::ReadJpegSize(*data)) {
                pictureWidth_ = size->width;
                pictureHeight_ = size->height;
            }
        }
        drawPicture(framePath);
        // This copy is what setMode and plateScrolled draw later, so it has to be in place before
        // setMode runs further down.
        CopyOver(framePath, util::JoinPath(installFolder_, "preview.jpg"));
    } else {
        dialogs_.tell("file0 not found");
    }
    view_.nfile = "0";
    std::string acq = util::TrimTrailingSeparators(img);
    const std::string tail = std::string(1, util::kNativeSeparator) + "img";
    // The acquisition folder is the parent of img, so the tail is cut off together with its
    // separator.
    if (EndsWith(acq, tail))
        acq.resize(acq.size() - tail.size());
    acquisitionFolder_ = acq;
    // The acquisition's own files replace the installation folder's, from which startTrackingBatch
    // takes the detector arguments.
    for (const char* name : {"training.dat", "descriptor.dat"}) {
        if (Exists(util::JoinPath(acq, name))) {
            CopyOver(util::JoinPath(acq, name), util::JoinPath(installFolder_, name));
        }
    }
    readParams(acq);
    // Draws the same picture once more, because readParams may have changed the plate window and
    // the scene holds a copy of the old one.
    if (!view_.viewer.picture.empty())
        drawPicture(view_.viewer.picture);
    const auto setup = store::LoadSetup(acq);
    // Without this line in the setup, chemotaxis stays as it was for the acquisition before; an
    // empty line turns it off.
    if (setup.chemoLine) {
        view_.chemotaxis = !setup.chemoLine->empty();
        view_.chemoSetupButtonVisible = view_.chemotaxis;
    }
    // The figures of the acquisition before are cleared before the mode's pause: a Plot
    // Results pressed during that pause shows this acquisition's, which must stay.
    const int lapse = store::ReadRunLapse(acq);
    // A lapse of 5 gives the choices 1 and 5 with 5 chosen; a lapse of 1 gives 1 alone.
    view_.binChoices = {"1"};
    if (lapse > 1)
        view_.binChoices.push_back(std::to_string(lapse));
    view_.bin = std::to_string(lapse);
    view_.figures = ResultFigures{};
    view_.histogram.reset();
    view_.histogramVisible = false;
    setMode(setup.microbeam ? 1 : 0);
    // Comes after setMode, which may redraw the preview and drop the spots with the old scene.
    if (view_.chemotaxis && view_.chemoLayout == 0)
        drawSpots();
    endTrainingPick();
}

// Shows frame n, first filling a gap with a copy of frame n + 1. The result tells stepFrame how it
// went: Missing when there is no picture to show, Unrepairable when the copy could not be written.
WorkbenchController::FrameShown WorkbenchController::showFrame(int n) {
    const std::string img = view_.imageFolder;
    if (FrameFile(img, n).empty()) {
        const std::string next = FrameFile(img, n + 1);
        if (next.empty()) {
            dialogs_.tell("File " + std::to_string(n) + "not found");
            return FrameShown::Missing;
        }
        // Drops the last five characters, one digit and .jpg, and puts n in their place: for n =
        // 2, c1f3.jpg becomes c1f2.jpg. This needs a one-digit n + 1, which holds because stepping
        // stays within frames 0 to 3.
        const std::string repaired =
            util::JoinPath(img, next.substr(0, next.size() - 5) + std::to_string(n) + ".jpg");
        // Read-only media or a share refusing the write: the viewer stays where it was.
        if (const auto copied = util::CopyFileOver(P(util::JoinPath(img, next)), P(repaired));
            !copied.ok()) {
            dialogs_.tell("cannot repair frame " + std::to_string(n) + ": " + copied.error());
            return FrameShown::Unrepairable;
        }
    }
    // Looked up again, since the repair may just have created it.
    const std::string name = FrameFile(img, n);
    if (name.empty()) {
        dialogs_.tell("file" + std::to_string(n) + " not found");
        return FrameShown::Missing;
    }
    const size_t f = name.find('f');
    std::string address = name.substr(1, f - 1);
    std::replace(address.begin(), address.end(), '_', '.');
    view_.deviceAddress = address;
    frameStem_ = name.substr(0, f + 1);
    drawPicture(util::JoinPath(img, name));
    CopyOver(util::JoinPath(img, name), util::JoinPath(installFolder_, "preview.jpg"));
    view_.nfile = std::to_string(n);
    if (!acquisitionFolder_.empty() && Exists(util::JoinPath(acquisitionFolder_, "training.dat"))) {
        CopyOver(util::JoinPath(acquisitionFolder_, "training.dat"),
                 util::JoinPath(installFolder_, "training.dat"));
        // Brings panel and view back to the parameters saved with the acquisition, so an edit of a
        // value in that file which was not saved there does not outlive a change of frame.
        readParams(acquisitionFolder_);
    }
    endTrainingPick();
    return FrameShown::Shown;
}

// The index is held between 0 and 3; a press at either end shows the same frame again.
void WorkbenchController::prevFrame() {
    stepFrame(std::max(0, viewerIndex_ - 1));
}

void WorkbenchController::nextFrame() {
    stepFrame(std::min(3, viewerIndex_ + 1));
}

void WorkbenchController::stepFrame(int n) {
    // A repair that cannot be written leaves the viewer on the frame it shows.
    const auto before = std::make_pair(viewerIndex_, view_.delCaption);
    viewerIndex_ = n;
    view_.delCaption = "Delete[" + std::to_string(n) + "]";
    // Index and caption go back only when the repair could not be written. After Missing they stay
    // on the new number.
    if (showFrame(n) == FrameShown::Unrepairable)
        std::tie(viewerIndex_, view_.delCaption) = before;
}

void WorkbenchController::deleteFrame() {
    const int n = viewerIndex_;
    if (dialogs_.ask("replace file" + std::to_string(n) + " with file" + std::to_string(n + 1) +
                         "?",
                     platform::Buttons::YesNo) != platform::Answer::Yes) {
        return;
    }
    const std::string img = view_.imageFolder;
    const std::string a = FrameFile(img, n), b = FrameFile(img, n + 1);
    if (a.empty() || b.empty()) {
        dialogs_.tell(" not found");
        return;
    }
    // No file is removed: the picture of n + 1 is written over frame n under frame n's own name,
    // so the numbering keeps no gap.
    CopyOver(util::JoinPath(img, b), util::JoinPath(img, a));
    showFrame(n);
}

void WorkbenchController::plateScrolled(int value) {
    if (redrawAllowed_ < 1)
        return;
    const double x1 = util::LeadingNumber(view_.x1), x2 = util::LeadingNumber(view_.x2);
    const double y1 = util::LeadingNumber(view_.y1), y2 = util::LeadingNumber(view_.y2);
    // Keeps the centre and sizes the plate from one value. With 330 to 1100 the centre is 715; a
    // value of 785 gives a width of 793 and a height of 777, so x runs from 318.5 to 1111.5.
    const int cx = Round((x2 - x1) / 2 + x1), cy = Round((y2 - y1) / 2 + y1);
    const int width = Round(value * 1.01), height = Round(value * 0.99);
    view_.plateScroll = value;
    view_.x1 = util::FormatShortest(cx - width / 2.0);
    view_.x2 = util::FormatShortest(cx + width / 2.0);
    view_.y1 = util::FormatShortest(cy - height / 2.0);
    view_.y2 = util::FormatShortest(cy + height / 2.0);
    // The panel has to follow the view, or the next paramsToView would bring the old window back.
    viewToParams();
    drawPicture(util::JoinPath(installFolder_, "preview.jpg"));
}

// Without an acquisition this changes just the mode and the ID controls. With one, it redraws the
// preview after a pause in which other actions can run, so the playback count is compared across
// the pause.
void WorkbenchController::setMode(int mode) {
    view_.mode = mode;
    if (!acquisitionFolder_.empty()) {
        endTrainingPick();
        showMessage("Connecting");
        const unsigned plots = plotsStarted_;
        clock_.wait(300);
        redrawAllowed_ = 1;
        const std::string preview = util::JoinPath(installFolder_, "preview.jpg");
        if (plots != plotsStarted_) {
            // A playback ran during the pause: its trails stay on the picture.
        } else if (Exists(preview)) {
            drawPicture(preview);
        } else {
            dialogs_.tell("error acquisition");
        }
        hideMessage();
    }
    // The ID controls belong to tracking mode and to the plotter panel, so all three conditions
    // have to hold.
    view_.idControlsVisible = view_.idMarksEnabled && mode == 0 && view_.plotterVisible;
}

void WorkbenchController::exploreAcquisition() {
    const std::string folder = util::JoinPath(installFolder_, view_.filepj);
    if (Exists(folder))
        browser_.open(folder);
}

// ---------------------------------------------------------------- ID marks and panels

void WorkbenchController::toggleIdMarks() {
    view_.idMarksEnabled = !view_.idMarksEnabled;
    if (view_.idMarksEnabled) {
        // Entries and selection flags match by position, so the two lists are refilled together.
        view_.idEntries.clear();
        for (int i = 0; i <= 99; ++i)
            view_.idEntries.push_back(std::to_string(i));
        view_.idSelected.assign(100, true);
        view_.idPlotBold = true;
    }
    view_.idControlsVisible = view_.idMarksEnabled && view_.mode == 0;
}

void WorkbenchController::pressIdPlot() {
    // The bold state doubles as select all: a press flips it and gives every entry the new value.
    view_.idPlotBold = !view_.idPlotBold;
    view_.idSelected.assign(view_.idEntries.size(), view_.idPlotBold);
}

void WorkbenchController::setIdSelected(int position, bool selected) {
    if (position >= 0 && position < static_cast<int>(view_.idSelected.size())) {
        view_.idSelected[static_cast<size_t>(position)] = selected;
    }
}

TrackChoice WorkbenchController::trackChoice(bool cutToMaxId) const {
    TrackChoice choice;
    choice.idMarks = view_.idMarksEnabled;
    // The track numbers are parsed from the list texts in list order, so that entries and selected
    // match by position.
    for (const auto& e : view_.idEntries)
        choice.entries.push_back(static_cast<int>(util::LeadingNumber(e)));
    choice.selected = view_.idSelected;
    choice.cutToMaxId = cutToMaxId;
    return choice;
}

// Draws the whole of the tracks at once over the last frame. Unreadable tables, or ones that run
// too long, leave the viewer as it is and no message is shown.
void WorkbenchController::drawFinishedTracks() {
    if (acquisitionFolder_.empty())
        return;
    auto tables = ReadPlaybackTables(util::JoinPath(acquisitionFolder_, "worm_trails.csv"),
                                     view_.singleAnimal);
    if (!tables || tables->tooLong)
        return;
    // Grows the list up to the largest ID. With 100 entries and maxId 120, the numbers 100 to 120
    // are added unselected, so with ID marks on they are not drawn until picked.
    while (static_cast<int>(view_.idEntries.size()) <= tables->maxId) {
        view_.idEntries.push_back(std::to_string(view_.idEntries.size()));
        view_.idSelected.push_back(false);
    }
    const int f = tables->maxFrame;
    const std::string frame = FrameFile(view_.imageFolder, f);
    // If the last frame has no picture, the trails are drawn on the plain area instead; the
    // outline turns black only for the white background.
    if (view_.whiteBackground || frame.empty()) {
        drawPicture("");
        view_.viewer.outlineBlack = view_.whiteBackground;
    } else {
        drawPicture(util::JoinPath(view_.imageFolder, frame));
    }
    TrackChoice choice = trackChoice(false);
    choice.idMarks = true; // the numbers always come from the list entries
    // A position without a flag counts as not selected. This also gives both lists one length
    // before the drawing walks them.
    choice.selected.resize(choice.entries.size(), false);
    if (!view_.idMarksEnabled)
        choice.selected.assign(choice.entries.size(), true);
    std::vector<SceneText> texts;
    // The choice above asks for the ID numbers in any case, so the texts go to a list of their own
    // and reach the scene only with ID marks on.
    DrawTracksUpTo(*tables, f, choice, view_.viewer.lines, texts);
    if (view_.idMarksEnabled)
        view_.viewer.texts = texts;
}

void WorkbenchController::showReprocessPanel() {
    // Changing the panel stops a running playback, whose loop tests this flag after it has pumped
    // events.
    busy_ = false;
    view_.plotterVisible = false;
    view_.previewVisible = true;
    view_.frameRepairVisible = true;
    view_.delCaption = "Delete[" + std::to_string(viewerIndex_) + "]";
    view_.idControlsVisible = false;
}

void WorkbenchController::showPlotterPanel() {
    busy_ = false;
    endTrainingPick();
    view_.plotterVisible = true;
    view_.previewVisible = false;
    view_.frameRepairVisible = false;
    view_.nfileVisible = false;
    view_.idControlsVisible = view_.idMarksEnabled && view_.mode == 0;
}

void WorkbenchController::leave() {
    // Both flags are cleared before the window closes, so that a running loop ends at its next
    // test and the monitor is no longer wanted.
    busy_ = false;
    monitor_ = false;
    if (hooks_.close)
        hooks_.close();
}

// ---------------------------------------------------------------- reports

double WorkbenchController::plateSizeChecked() {
    const double typed = util::LeadingNumber(view_.psize);
    const double mm = training::PlateSizeOrDefault(typed);
    // An accepted size keeps the text as it was typed; the box is rewritten only when the default
    // took its place. The pixel scales of the reports and of the results pass divide by the size
    // returned here.
    if (mm != typed) {
        view_.psize = util::FormatShortest(mm, '.');
    }
    return mm;
}

namespace {

// The settings that single and joint reports have in common, taken from the view's texts. The
// caller still has to set bin, paths, report name and output mode.
analysis::AnalysisSettings BaseSettings(const WorkbenchView& v, double mm) {
    analysis::AnalysisSettings s;
    s.AreaX1 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.x1)));
    s.AreaX2 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.x2)));
    s.AreaY1 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.y1)));
    s.AreaY2 = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.y2)));
    s.PlateSizeMm = mm;
    // Pixels per millimetre from the rounded corners: 330 to 1100 over 55 mm gives 770 / 55 = 14.
    // The two axes keep separate scales.
    s.PxPerMmX = (s.AreaX2 - s.AreaX1) / mm;
    s.PxPerMmY = (s.AreaY2 - s.AreaY1) / mm;
    s.Spacer = v.spacer.empty() ? ";" : v.spacer;
    s.SortTracksByFrames = !v.idMarksEnabled;
    s.TurningEnabled = v.turningAngle;
    s.ChemotaxisEnabled = v.chemotaxis;
    // With chemotaxis off, layout and diameter go in as 0, so that values left in the boxes do not
    // reach the report.
    s.ChemoLayout = v.chemotaxis ? v.chemoLayout : 0;
    s.SpotDiameterPct =
        v.chemotaxis ? static_cast<int>(util::RoundHalfEven(util::LeadingNumber(v.chemoDiameter)))
                     : 0;
    return s;
}

} // namespace

void WorkbenchController::writeReport() {
    if (acquisitionFolder_.empty())
        return;
    const double mm = plateSizeChecked();
    // Corrects the diameter text before BaseSettings parses it.
    if (view_.chemotaxis)
        chemoDiameterChecked();
    analysis::AnalysisSettings s = BaseSettings(view_, mm);
    int bin = static_cast<int>(util::RoundHalfEven(util::LeadingNumber(view_.bin)));
    // A bin below 1, which an empty box may give, becomes 1 in the box too, so that the operator
    // sees the value used.
    if (bin < 1) {
        bin = 1;
        view_.bin = "1";
    }
    s.BinMinutes = bin;
    s.AcquisitionPath = acquisitionFolder_;
    s.ProgramPath = installFolder_;
    s.OutputMode = 0;
    const auto now = clock_.localNow();
    s.ReportName = "report" + util::FormatCompactStamp(now);
    // The result is not tested: a failed save is told to the operator, and the report is written
    // all the same.
    saveSetup(acquisitionFolder_);
    std::string written;
    const util::Status o = view_.mode == 1 ? analysis::WriteMicrobeamReport(s, now, &written)
                                           : analysis::WriteTrackingReport(s, now, &written);
    if (!o.ok()) {
        dialogs_.tell(o.error());
        return;
    }
    lastReport_ = written;
    // The chart belongs to tracking reports. If it fails, the reason is told and the report still
    // opens.
    if (view_.mode == 0) {
        if (auto chart = WriteReportChart(written, s); !chart)
            dialogs_.tell(chart.error());
    }
    browser_.open(written);
}

void WorkbenchController::jointReport(const std::vector<std::string>& selected, bool full) {
    if (selected.size() < 2)
        return;
    const auto now = clock_.localNow();
    analysis::JointHeader header;
    header.kind = full ? analysis::JointKind::WorkbenchFull : analysis::JointKind::WorkbenchShort;
    header.folderText = util::JoinPath(installFolder_, projectName_);
    header.spacer = view_.spacer.empty() ? ";" : view_.spacer;
    header.turning = view_.turningAngle;
    header.chemotaxis = view_.chemotaxis;
    if (view_.chemotaxis)
        chemoDiameterChecked();
    header.chemotaxis = view_.chemotaxis && view_.chemoLayout == 0;
    header.diameterText = view_.chemoDiameter; // as the box shows it, after the clamp
    std::vector<int> lapses;
    std::vector<analysis::JointEntry> entries;
    const std::string name = analysis::JointReportName(now);
    std::string processed = "Report:";
    for (const auto& entry : selected) {
        lapses.push_back(store::ReadRunLapse(util::JoinPath(projectFolder(), entry)));
        if (entry == "..")
            continue;
        const std::string acq = util::JoinPath(projectFolder(), entry);
        // BaseSettings reads the view, so the loop leads the view and the parameters through one
        // entry after another. Afterwards the last entry walked remains the loaded acquisition.
        view_.filepj = projectName_ + util::kNativeSeparator + entry;
        view_.imageFolder = util::JoinPath(acq, "img");
        acquisitionFolder_ = acq;
        readParams(acq);
        analysis::JointEntry e;
        e.settings = BaseSettings(view_, plateSizeChecked());
        // The joint report takes 5 for every entry, whatever the bin box shows.
        e.settings.BinMinutes = 5;
        e.settings.AcquisitionPath = acq;
        e.settings.ProgramPath = installFolder_;
        e.settings.OutputMode = full ? 2 : 1;
        e.settings.ReportName = name;
        entries.push_back(std::move(e));
        processed += acq + "\n";
    }
    // Made after the loop, when the lapses of all the entries have been gathered.
    header.lapseText = analysis::WorkbenchLapseText(lapses);
    const std::string path = util::JoinPath(installFolder_, name + ".csv");
    std::vector<std::string> skipped;
    const util::Status o = analysis::WriteJointReport(path, header, entries, now, skipped);
    if (!o.ok()) {
        dialogs_.tell(o.error());
        return;
    }
    dialogs_.tell(processed);
    lastReport_ = path;
    if (Exists(path))
        browser_.open(path);
}

void WorkbenchController::convertDetections() {
    if (acquisitionFolder_.empty())
        return;
    auto written =
        tracking::ExportDetectionsCsv(acquisitionFolder_, ExportServicesFrom(dialogs_, browser_));
    if (!written)
        dialogs_.tell(written.error());
}

void WorkbenchController::convertSamples() {
    if (acquisitionFolder_.empty())
        return;
    auto written =
        tracking::ExportSamplesCsv(acquisitionFolder_, ExportServicesFrom(dialogs_, browser_));
    if (!written)
        dialogs_.tell(written.error());
}

// ---------------------------------------------------------------- reprocessing

FilterServices WorkbenchController::filterServices(bool ask) {
    // The callback puts the frame in question into the viewer with its number in red. It holds
    // this, so the services must not outlive the controller; without asking, it leaves the viewer
    // untouched.
    return FilterServicesFrom(dialogs_, clock_, [this, ask](const std::string& path, int frame) {
        if (!ask)
            return;
        drawPicture(path);
        view_.viewer.texts.push_back({"#" + std::to_string(frame), 10, 10, {255, 0, 0}, 30});
        notify();
    });
}

// Tells a running batch from a progress value left behind. A value between 0 and the last frame is
// read again two seconds later, and only one that has grown meanwhile counts as running.
bool WorkbenchController::anotherBatchRunning() {
    const int first = ReadProgress(installFolder_);
    if (first <= 0 || first >= kBatchLastFrame)
        return false;
    clock_.wait(1000);
    clock_.pumpEvents();
    clock_.wait(1000);
    const int second = ReadProgress(installFolder_);
    if (second > first && second < kBatchLastFrame) {
        // The estimate reckons with ten frames a second: 50 frames left are told as 5 seconds.
        dialogs_.tell("Please Wait for last process to finish" +
                      util::FormatShortest((kBatchLastFrame - second) / 10.0) + " seconds");
        return true;
    }
    return false;
}

void WorkbenchController::reprocessImages() {
    // Asked only when idle; during a run of its own the growing progress would look like another
    // batch.
    if (!busy_ && anotherBatchRunning())
        return;
    view_.frameRepairVisible = false;
    view_.exportBmpVisible = true;
    // The second press. Clearing busy_ makes the next monitor tick stop following the batch; the
    // process itself is not touched here.
    if (busy_) {
        view_.reprocessCaption = "[PROCESS]";
        busy_ = false;
        view_.nfileVisible = false;
        return;
    }
    if (acquisitionFolder_.empty() || !Exists(acquisitionFolder_))
        return;
    if (!saveSetup(acquisitionFolder_))
        return; // the batch would read a setup it was not given
    if (HasFramesAbove300(acquisitionFolder_, frameStem_)) {
        dialogs_.tell("frames above 300 are not reprocessed");
    }
    // The image file comes from an earlier run and lets the operator judge bad frames before the
    // batch lists the frames that exist. The result is not used, so a failed filter does not keep
    // the batch from starting.
    if (Exists(util::JoinPath(acquisitionFolder_, tracking::kImageFile))) {
        (void)FilterBadFrames(acquisitionFolder_, true, filterServices(true));
    }
    if (view_.mode == 1) {
        startMicrobeamBatch();
    } else {
        startTrackingBatch();
    }
}

// Writes the script and starts it as a process. The kind selects the branch of monitorTick: 1
// tracking, 2 z-stack, 3 mass reprocessing, 5 microbeam. A failure goes to the log and returns
// false before any monitor state is set, so messages are up to the caller.
bool WorkbenchController::startBatch(const platform::BatchScript& script, int kind) {
    auto path = WriteBatch(installFolder_, script, dialect_);
    if (!path) {
        util::Log(util::LogLevel::Error, "batch", path.error());
        return false;
    }
    const platform::CommandLine command = platform::ScriptCommand(*path, installFolder_, dialect_);
    if (!starter_.start(command)) {
        util::Log(util::LogLevel::Error, "batch", "cannot start " + *path);
        return false;
    }
    util::Log(util::LogLevel::Info, "batch", *path + " started for " + acquisitionFolder_);
    // Kept so that endOverdueBatch can name the program to end.
    batchProgram_ = command.program;
    jobKind_ = kind;
    monitor_ = true;
    view_.nfileVisible = true;
    // The window starts its monitor timer when it mirrors the state; the waits that follow
    // a start (mass runs, z-stack sequences) depend on that timer's ticks to end.
    notify();
    return true;
}

// Called after waitForJob has given up. Returns true when a batch had to be ended, and false when
// the job had finished or none was started.
bool WorkbenchController::endOverdueBatch() {
    if (jobFinished_ || batchProgram_.empty())
        return false;
    // Past the cap the batch is ended, so that the next one never runs beside it.
    util::Log(util::LogLevel::Warning, "batch", batchProgram_ + " ended past its time cap");
    // The program is named by its file name, without the folder.
    starter_.endStarted(util::PathToUtf8(P(batchProgram_).filename()));
    monitor_ = false;
    return true;
}

// The order matters: the parameters are saved before DetectorArgs reads them back, and the old
// tracking files are reset only after the operator has agreed, so a Cancel leaves the earlier
// results in place.
bool WorkbenchController::startTrackingBatch() {
    // The failed steps share this way out, so that flags, monitor and frame box are reset
    // together.
    const auto fail = [this] {
        dialogs_.tell("Error processing tracking files");
        busy_ = false;
        monitor_ = false;
        view_.nfileVisible = false;
        return false;
    };
    viewToParams();
    if (!training::SaveDetectionParamsTo(installFolder_, panel_.fields()) ||
        !training::SaveDetectionParamsTo(acquisitionFolder_, panel_.fields())) {
        return fail();
    }
    // The opposite way to load: here the installation folder's descriptor becomes the
    // acquisition's.
    if (Exists(util::JoinPath(installFolder_, "descriptor.dat"))) {
        CopyOver(util::JoinPath(installFolder_, "descriptor.dat"),
                 util::JoinPath(acquisitionFolder_, "descriptor.dat"));
    }
    view_.progress = 0;
    view_.progressVisible = true;
    view_.nfile = "0";
    view_.nfileVisible = true;
    endTrainingPick();
    busy_ = true;
    view_.reprocessCaption = "[STOP]";
    notify();
    if (dialogs_.ask("Proceed?", platform::Buttons::OkCancel) != platform::Answer::Ok) {
        view_.reprocessCaption = "[PROCESS]";
        busy_ = false;
        return false;
    }
    if (!ResetTrackingFiles(acquisitionFolder_))
        return fail();
    // Read from the installation folder, where the panel's fields were saved a few steps earlier.
    auto args = training::DetectorArgs(installFolder_);
    if (!args)
        return fail();
    const BatchFrames frames{installFolder_, acquisitionFolder_, frameStem_,
                             ExistingFrames(acquisitionFolder_, frameStem_)};
    if (!startBatch(TrackingBatch(frames, *args, view_.roundedOrganism), 1))
        return fail();
    return true;
}

bool WorkbenchController::startMicrobeamBatch() {
    view_.reprocessCaption = "[STOP]";
    view_.nfileVisible = true;
    viewToParams();
    // Both folders get the same parameters. The first save that fails ends the start, before
    // earlier results are reset.
    for (const auto& folder : {installFolder_, acquisitionFolder_}) {
        auto saved = training::SaveDetectionParamsTo(folder, panel_.fields());
        if (!saved) {
            // The batch would detect with the previous parameters.
            dialogs_.tell(saved.error());
            view_.reprocessCaption = "[PROCESS]";
            view_.nfileVisible = false;
            return false;
        }
    }
    (void)ResetMicrobeamFiles(acquisitionFolder_);
    busy_ = true;
    view_.progress = 0;
    view_.progressVisible = true;
    // The count starts over, so that monitorTick takes the new batch's first block as new.
    blocksShown_ = 0;
    const std::string frame0 = util::JoinPath(acquisitionFolder_, "img", frameStem_ + "0.jpg");
    auto data = util::ReadFile(P(frame0));
    // Both sides of the choice need one type, so an unreadable file becomes an empty error and
    // meets the same test as a file that is no JPEG.
    auto size = data ? imaging::ReadJpegSize(*data)
                     : util::Expected<imaging::JpegSize>(util::MakeError(""));
    if (!size)
        return false; // frame 0 is no JPEG: no batch
    const BatchFrames frames{installFolder_, acquisitionFolder_, frameStem_,
                             ExistingFrames(acquisitionFolder_, frameStem_)};
    auto script = MicrobeamBatch(frames, size->width, size->height,
                                 {util::LeadingNumber(view_.x1), util::LeadingNumber(view_.x2),
                                  util::LeadingNumber(view_.y1), util::LeadingNumber(view_.y2)});
    if (!script) {
        // Only this error is shown to the operator; the others end the start without a message.
        if (script.error() == kDiscontinuity) {
            dialogs_.ask(kDiscontinuity, platform::Buttons::OkCancel, "ERROR");
        }
        return false;
    }
    return startBatch(*script, 5);
}

// Filters the frames and rebuilds the tracks from the detections on disk. A failure is told here
// and not returned, so the callers go on with their closing steps.
void WorkbenchController::rebuildAfterBatch(bool ask) {
    tracking::RetrackOptions options;
    // An empty text gives a travel limit of 28; a typed 0 stays 0.
    options.maxTravel =
        panel_.text(training::mt).empty() ? 28 : panel_.fields().number(training::mt);
    options.predictionFilter = view_.kalman;
    auto rebuilt = RebuildTracks(acquisitionFolder_, ask, options, filterServices(ask));
    if (!rebuilt)
        dialogs_.tell(rebuilt.error());
}

// One tick of the window's monitor timer. monitor_ is cleared on entry and set again only while
// the batch has frames to go. A tick that opens a dialog or waits is thus not followed by another
// inside it, and any return that leaves the flag cleared ends the watching.
void WorkbenchController::monitorTick() {
    monitor_ = false;
    std::string line;
    if (jobKind_ == 1 || jobKind_ == 2) {
        // Tracking ends with its busy flag. The z-stack is not tested here, because exportZStack
        // starts it without setting that flag.
        if (jobKind_ == 1 && !busy_)
            return;
        const int p = ReadProgress(installFolder_, &line);
        // While the line is empty, the view keeps its last progress, number and picture.
        if (!line.empty()) {
            view_.progress = p;
            view_.nfile = line;
            const std::string frame =
                util::JoinPath(acquisitionFolder_, "img", frameStem_ + std::to_string(p) + ".jpg");
            if (Exists(frame))
                drawPicture(frame);
        }
        if (p >= kBatchLastFrame) {
            if (jobKind_ == 1) {
                // Shows the last frame before the rebuild, which holds this call until the tracks
                // are done.
                notify();
                rebuildAfterBatch(false);
                busy_ = false;
                view_.reprocessCaption = "[Process]";
                dialogs_.tell("Done!");
            } else {
                clock_.wait(500);
                view_.progress = kBatchLastFrame;
                drawPicture(util::JoinPath(acquisitionFolder_, "zstack.bmp"));
                // Has to follow drawPicture, whose fresh scene has the outline switched on.
                view_.viewer.outline = false;
            }
            // Releases waitForJob. For tracking it is set after the rebuild, so finished means
            // that the tracks have been dealt with too.
            jobFinished_ = true;
            notify();
            return;
        }
        monitor_ = true;
        notify();
        return;
    }
    // Mass reprocessing. This branch leaves busy_ and the tracks alone: the loop in
    // reprocessUsingTraining is waiting for jobFinished_ and does the rebuild itself.
    if (jobKind_ == 3) {
        const int p = ReadProgress(installFolder_, &line);
        if (!line.empty())
            view_.progress = p;
        if (p >= kBatchLastFrame) {
            clock_.wait(500);
            view_.progress = kBatchLastFrame;
            jobFinished_ = true;
            notify();
            return;
        }
        monitor_ = true;
        notify();
        return;
    }
    if (jobKind_ == 5) {
        if (!busy_)
            return;
        const int p = ReadProgress(installFolder_, &line);
        if (!line.empty()) {
            view_.nfile = line;
            view_.progress = p;
            const std::string frame =
                util::JoinPath(acquisitionFolder_, "img", frameStem_ + std::to_string(p) + ".jpg");
            if (Exists(frame)) {
                drawPicture(frame);
                lastFrameShown_ = frame;
            }
        }
        // Shows the summed activity of the blocks in the table so far and returns their count.
        // With drawAll it also lays the pictures m1.bmp, m2.bmp and so on over the scene. A table
        // that cannot be read counts as no blocks.
        const auto blocks = [this](bool drawAll) {
            double sum = 0;
            int count = 0;
            if (auto table = analysis::ReadMicrobeamTable(acquisitionFolder_)) {
                for (const auto& block : *table) {
                    sum += block.activity;
                    ++count;
                    if (drawAll) {
                        const std::string pic = util::JoinPath(
                            acquisitionFolder_, "micro", "m" + std::to_string(count) + ".bmp");
                        if (Exists(pic))
                            view_.viewer.andPictures.push_back(pic);
                    }
                }
            }
            view_.activity = util::FormatFixed(sum, 1, util::SystemDecimalSeparator());
            return count;
        };
        if (p < kBatchLastFrame) {
            const int count = blocks(false);
            // While the batch runs, only the newest block is laid on: a count that goes from 2 to
            // 4 adds m4.bmp. The full set follows at the end.
            if (count > blocksShown_) {
                const std::string pic = util::JoinPath(acquisitionFolder_, "micro",
                                                       "m" + std::to_string(count) + ".bmp");
                if (Exists(pic))
                    view_.viewer.andPictures.push_back(pic);
                blocksShown_ = count;
            }
            monitor_ = true;
            notify();
            return;
        }
        // Drawing the frame anew empties the list of AND pictures, so that the call below, which
        // adds all of them, does not add some twice.
        if (!lastFrameShown_.empty())
            drawPicture(lastFrameShown_);
        blocks(true);
        busy_ = false;
        view_.reprocessCaption = "[Process]";
        auto bad = FindBadFrames(acquisitionFolder_);
        notify();
        // Any bad frame found after the run asks the operator for another one, since the
        // activities were computed with it.
        if (bad && !bad->empty()) {
            dialogs_.tell("REPROCESS AGAIN! BAD Images detected: " + *bad);
        } else {
            dialogs_.tell("Done!");
        }
        jobFinished_ = true;
    }
}

void WorkbenchController::reprocessRoutes() {
    if (acquisitionFolder_.empty() || !Exists(acquisitionFolder_))
        return;
    // No batch runs here, so the detection results have to be there already; without the image
    // file the operator is sent to the full reprocessing.
    if (!Exists(util::JoinPath(acquisitionFolder_, tracking::kImageFile))) {
        dialogs_.tell("Image backgroung file not found. Please reprocess acquisition");
        return;
    }
    // The rebuild takes its travel limit from the panel; reading the acquisition's parameters
    // first keeps another folder's limit out of it.
    readParams(acquisitionFolder_);
    rebuildAfterBatch(true);
    dialogs_.tell("end of routes processing");
}

void WorkbenchController::loadTrainingToMemory(const std::vector<std::string>& selected) {
    if (selected.size() != 1 || selected.front() == "..")
        return;
    originName_ = selected.front();
    originFolder_ = util::JoinPath(projectFolder(), originName_);
    if (!Exists(util::JoinPath(originFolder_, "training.dat"))) {
        dialogs_.tell("training File not found! Reprocess origin folder first");
    }
}

// Waits for at most 600 steps of 100 ms, about a minute. The window's timer runs inside these
// waits, and its monitorTick sets jobFinished_. STOP ends the wait through busy_, so a flag still
// set without a finished job means that the time ran out.
void WorkbenchController::waitForJob() {
    for (int step = 0; step < 600 && !jobFinished_ && busy_; ++step) {
        clock_.wait(100);
    }
}

// Runs the job for the selected acquisitions in the order of the list, not of the selection. STOP
// ends the loop before the next entry, and the result is still true. False means that the job
// itself gave up and has already put the view in order.
bool WorkbenchController::forEachSelected(const std::string& startMessage,
                                          const std::vector<std::string>& selected,
                                          const std::function<bool(const std::string&)>& each) {
    showMessage(startMessage);
    view_.acquisitionListVisible = false;
    clock_.wait(500);
    busy_ = true;
    view_.progress = 0;
    view_.progressVisible = true;
    view_.nfileVisible = true;
    // A copy: the list may be refilled while a job's waits let the window run.
    const std::vector<std::string> entries = view_.acquisitions;
    for (const auto& entry : entries) {
        if (!busy_)
            break;
        if (entry == ".." || std::find(selected.begin(), selected.end(), entry) == selected.end())
            continue;
        showMessage(entry);
        clock_.wait(250);
        if (!each(entry))
            return false;
    }
    return true;
}

void WorkbenchController::reprocessUsingTraining(const std::vector<std::string>& selected) {
    if (originName_.empty() || selected.empty())
        return;
    if (dialogs_.ask("MASS REPROCESSING\n***********************\nWARNING: Current Process will be "
                     "Replaced.\nProceed?",
                     platform::Buttons::YesNoCancel) != platform::Answer::Yes) {
        return;
    }
    // Puts the origin's parameters into the panel, from which rebuildAfterBatch takes the travel
    // limit for every entry.
    readParams(originFolder_);
    const bool done =
        forEachSelected("Starting Reprocess....", selected, [&](const std::string& entry) {
            const std::string folder = util::JoinPath(projectFolder(), entry);
            // For the origin itself the copies are skipped, since source and target would be the
            // same file.
            if (entry != originName_) {
                if (!Exists(util::JoinPath(originFolder_, "training.dat"))) {
                    dialogs_.tell("training File not found! Reprocess origin folder first");
                    hideMessage();
                    view_.nfileVisible = false;
                    busy_ = false;
                    return false;
                }
                CopyOver(util::JoinPath(originFolder_, "training.dat"),
                         util::JoinPath(folder, "training.dat"));
                if (Exists(util::JoinPath(originFolder_, "descriptor.dat"))) {
                    CopyOver(util::JoinPath(originFolder_, "descriptor.dat"),
                             util::JoinPath(folder, "descriptor.dat"));
                }
            }
            clock_.wait(100);
            // Stopped during the pause. Returning true leaves it to forEachSelected to end the
            // loop, and the closing steps below still run.
            if (!busy_)
                return true;
            acquisitionFolder_ = folder;
            // Cleared before each start; left set by the entry before, it would end waitForJob at
            // once.
            jobFinished_ = false;
            (void)ResetTrackingFiles(folder);
            const std::string stem = FrameStemOf(folder);
            // The origin's parameter set, which the popup named, decides the detection.
            auto args = training::DetectorArgs(originFolder_);
            if (!stem.empty() && args) {
                frameStem_ = stem;
                const BatchFrames frames{installFolder_, folder, stem,
                                         ExistingFrames(folder, stem)};
                // Waits only for a batch that has really started; otherwise nothing would set
                // jobFinished_ and the whole minute would pass.
                if (startBatch(TrackingBatch(frames, *args, view_.roundedOrganism), 3))
                    waitForJob();
            }
            showMessage(entry + " Tracking...");
            // Tracks from a batch cut short would be built from partial detections.
            const bool cutShort = busy_ && endOverdueBatch();
            if (!cutShort && Exists(util::JoinPath(folder, tracking::kImageFile))) {
                rebuildAfterBatch(false);
            }
            view_.progress = 0;
            return true;
        });
    // The job has told the reason and reset flag and message itself, so the closing steps are left
    // out.
    if (!done)
        return;
    showMessage("DONE!");
    clock_.wait(500);
    busy_ = false;
    hideMessage();
    view_.nfileVisible = false;
    view_.acquisitionListVisible = true;
}

// Clears the flag and nothing more; a running loop ends when it next tests it.
void WorkbenchController::stopProcess() {
    busy_ = false;
}

// ---------------------------------------------------------------- pictures

void WorkbenchController::plotResults() {
    monitor_ = false;
    // The button also stops: a press during a playback clears the flag and leaves the rest to the
    // running loop.
    if (busy_) {
        busy_ = false;
        return;
    }
    if (acquisitionFolder_.empty())
        return;
    // Raised before the first wait or playback, so that loadTimerTick and setMode see after their
    // pauses that a playback has taken over the picture.
    ++plotsStarted_;
    view_.figures = ResultFigures{};
    view_.exportBmpVisible = true;
    if (Exists(util::JoinPath(acquisitionFolder_, tracking::kImageFile))) {
        showMessage("Checking bad files...");
        auto filtered = FilterBadFrames(acquisitionFolder_, false, filterServices(false));
        showMessage("Done");
        clock_.wait(25);
        hideMessage();
        if (!filtered || filtered->takenOut.empty())
            clock_.wait(100);
    }
    // Tracking mode makes two passes: one draws the trails, the other reads the file again for the
    // figures. A press during the first ends just that one, because resultsPass sets busy_ anew.
    if (view_.mode == 0) {
        trackPlayback();
        view_.plotCaption = "Calculating Results";
        notify();
        resultsPass();
        view_.plotCaption = "Plot Results";
    } else {
        // The speed histogram comes from the track pass alone, so one from an earlier plot is
        // dropped here.
        view_.histogram.reset();
        if (view_.bmpSequence) {
            std::error_code ec;
            fs::create_directories(P(util::JoinPath(acquisitionFolder_, "bmp")), ec);
        }
        microbeamPlayback();
    }
    notify();
}

void WorkbenchController::trackPlayback() {
    if (view_.whiteBackground) {
        drawPicture("");
        view_.viewer.outlineBlack = true;
    }
    view_.progress = 0;
    view_.progressVisible = true;
    busy_ = true;
    view_.nfile = "1";
    const std::string file = util::JoinPath(acquisitionFolder_, "worm_trails.csv");
    if (!Exists(file)) {
        dialogs_.tell("Track File not found!. Please Reprocess images");
        return;
    }
    auto tables = ReadPlaybackTables(file, view_.singleAnimal, [this] { return busy_; });
    if (!tables) {
        dialogs_.tell(tables.error());
        busy_ = false;
        return;
    }
    if (tables->tooLong) {
        busy_ = false;
        return;
    }
    // Adds the missing numbers up to the largest ID and selects them, so that new tracks show in
    // the playback at once. drawFinishedTracks adds them unselected.
    while (static_cast<int>(view_.idEntries.size()) <= tables->maxId) {
        view_.idEntries.push_back(std::to_string(view_.idEntries.size()));
        view_.idSelected.push_back(true);
    }
    // Taken once for the whole playback; a change in the ID list shows from the next one on.
    const TrackChoice choice = trackChoice(true);
    for (int f = 0; f <= tables->maxFrame; ++f) {
        view_.progress = f;
        const std::string frame =
            util::JoinPath(acquisitionFolder_, "img", frameStem_ + std::to_string(f) + ".jpg");
        // A frame without a picture leaves the drawing of the frame before in place, so gaps in
        // the numbering do not end the playback.
        if (Exists(frame)) {
            if (!view_.whiteBackground)
                drawPicture(frame);
            // Needed on the white background, where no new scene is made: all segments up to f are
            // drawn again for each frame, and the old ones would pile up.
            view_.viewer.lines.clear();
            view_.viewer.texts.clear();
            DrawTracksUpTo(*tables, f, choice, view_.viewer.lines, view_.viewer.texts);
        }
        // Comes after the frame's picture, whose fresh scene has no spots.
        if (view_.chemotaxis && view_.chemoLayout == 0)
            drawSpots();
        notify();
        // STOP and a second press arrive while the events are pumped, so the flag is tested right
        // after.
        clock_.pumpEvents();
        if (!busy_)
            break;
    }
    view_.motilityCaption = "Motility Score";
}

void WorkbenchController::resultsPass() {
    view_.progress = 0;
    busy_ = true;
    // readParams would fall back to the installation folder's file, and the figures would be
    // scaled with another plate's parameters. The missing file is therefore refused here.
    if (!Exists(util::JoinPath(acquisitionFolder_, "training.dat"))) {
        dialogs_.tell("Training file not found");
        busy_ = false;
        return;
    }
    if (view_.bmpSequence) {
        std::error_code ec;
        fs::create_directories(P(util::JoinPath(acquisitionFolder_, "bmp")), ec);
    }
    readParams(acquisitionFolder_);
    const double mm = plateSizeChecked();
    // Pixels per millimetre from the texts as they are, without the rounding of BaseSettings.
    // plateSizeChecked has to run first, since its result is the divisor.
    const double pxX = (util::LeadingNumber(view_.x2) - util::LeadingNumber(view_.x1)) / mm;
    const double pxY = (util::LeadingNumber(view_.y2) - util::LeadingNumber(view_.y1)) / mm;
    std::ifstream in(P(util::JoinPath(acquisitionFolder_, "worm_trails.csv")), std::ios::binary);
    if (!in) {
        dialogs_.tell(analysis::kTrackFileMissing);
        busy_ = false;
        return;
    }
    view_.nfile = "1";
    ResultsPass pass(pxX, pxY, view_.singleAnimal, util::SystemDecimalSeparator());
    ViewerScene trail; // Picture2: the trail picture of the BMP sequence
    trail.outline = false;
    int lastSaved = -1;
    std::string line;
    // Reads past the header line, so that the pass gets data rows only.
    std::getline(in, line);
    int shownFrame = 1;
    while (busy_ && std::getline(in, line)) {
        std::string error;
        if (!pass.row(line, error)) {
            dialogs_.tell(error);
            busy_ = false;
            return;
        }
        view_.nfile = std::to_string(pass.frame());
        if (view_.bmpSequence && !pass.movedLines().empty() && hooks_.saveScene) {
            // The trail is not cleared during the pass, so a saved picture also holds the
            // movements of the frames before it.
            for (const auto& l : pass.movedLines())
                trail.lines.push_back(l);
            // Fills the frames without movement so that the sequence has no gaps: with frame 4
            // saved last and a movement in frame 7, f5, f6 and f7 are written with the trail so
            // far. Starting from -1 makes f0.bmp the first file.
            for (int n = lastSaved + 1; n <= pass.frame(); ++n) {
                hooks_.saveScene(trail, util::JoinPath(acquisitionFolder_, "bmp",
                                                       "f" + std::to_string(n) + ".bmp"));
            }
            lastSaved = pass.frame();
        }
        // A frame has one row per animal, so the view is refreshed when the frame number rises and
        // not at each row.
        if (pass.frame() > shownFrame) {
            shownFrame = pass.frame();
            view_.progress = shownFrame;
            view_.figures = pass.figures();
            notify();
            clock_.pumpEvents();
        }
    }
    // No later frame follows to bring the last rows into the view, so the figures are copied once
    // more. After a stop, figures and histogram cover the rows read up to then.
    view_.figures = pass.figures();
    view_.histogram = SpeedHistogram(pass.speeds(), pass.maxId());
    view_.histogramVisible = true;
    busy_ = false;
}

void WorkbenchController::microbeamPlayback() {
    view_.progress = 0;
    view_.progressVisible = true;
    busy_ = true;
    if (view_.whiteBackground) {
        drawPicture("");
        view_.viewer.outlineBlack = true;
    }
    auto table = analysis::ReadMicrobeamTable(acquisitionFolder_);
    if (!table) {
        dialogs_.tell("Microbeam results file not found!\nREPROCESS Experiment");
        busy_ = false;
        return;
    }
    std::vector<analysis::MicrobeamBlock> blocks = std::move(*table);
    // At most 51 blocks are played, summed and drawn.
    if (blocks.size() > 51)
        blocks.resize(51);
    double sum = 0;
    std::string shownBlock;
    for (size_t d = 1; d <= blocks.size() && busy_; ++d) {
        const std::string& frames = blocks[d - 1].frames;
        size_t start = 0;
        // Each number in the list ends with a semicolon: 0;1;2; gives the frames 0, 1 and 2. Text
        // after the last semicolon is not read.
        for (size_t end; (end = frames.find(';', start)) != std::string::npos; start = end + 1) {
            const int m = static_cast<int>(util::LeadingNumber(frames.substr(start, end - start)));
            const std::string frame =
                util::JoinPath(acquisitionFolder_, "img", frameStem_ + std::to_string(m) + ".jpg");
            if (!view_.whiteBackground) {
                if (Exists(frame)) {
                    drawPicture(frame);
                    if (view_.bmpSequence && hooks_.saveScene) {
                        // The sequence has two files for a frame: the plain picture at 2m and the
                        // one with the block's picture at 2m + 1, so frame 3 gives f6.bmp and
                        // f7.bmp.
                        hooks_.saveScene(view_.viewer,
                                         util::JoinPath(acquisitionFolder_, "bmp",
                                                        "f" + std::to_string(2 * m) + ".bmp"));
                    }
                }
            } else {
                clock_.wait(10);
            }
            // shownBlock is set after a block's frames have been played, so these files show the
            // block before, and the first block has none.
            if (view_.bmpSequence && !shownBlock.empty() && hooks_.saveScene) {
                view_.viewer.andPictures = {shownBlock};
                hooks_.saveScene(view_.viewer,
                                 util::JoinPath(acquisitionFolder_, "bmp",
                                                "f" + std::to_string(2 * m + 1) + ".bmp"));
            }
            view_.progress = m;
            notify();
            clock_.pumpEvents();
        }
        sum += blocks[d - 1].activity;
        // In this mode the speed figure carries the summed activity, rounded to a whole number.
        view_.figures.speed = std::to_string(util::RoundToInteger(sum));
        const std::string pic =
            util::JoinPath(acquisitionFolder_, "micro", "m" + std::to_string(d) + ".bmp");
        if (Exists(pic)) {
            shownBlock = pic;
            if (!view_.bmpSequence)
                view_.viewer.andPictures = {pic};
        }
    }
    // Sums again from zero and lays all block pictures over the last scene without testing busy_,
    // so a playback stopped early still ends with the full total. A picture already there does not
    // matter, since an AND with the same picture twice changes nothing.
    sum = 0;
    for (size_t d = 1; d <= blocks.size(); ++d) {
        sum += blocks[d - 1].activity;
        const std::string pic =
            util::JoinPath(acquisitionFolder_, "micro", "m" + std::to_string(d) + ".bmp");
        if (Exists(pic))
            view_.viewer.andPictures.push_back(pic);
        view_.figures.speed = std::to_string(util::RoundToInteger(sum));
    }
    // Counts ten to a block: 5 blocks put the progress at 50.
    view_.progress = static_cast<int>(10 * blocks.size());
    busy_ = false;
}

void WorkbenchController::exportBmp() {
    if (acquisitionFolder_.empty() || !hooks_.saveScene)
        return;
    // Works on a copy, so the caption goes into the file and not into the viewer.
    ViewerScene scene = view_.viewer;
    // The caption has to stand out from the ground: black on white, otherwise white.
    const Rgb colour = view_.whiteBackground ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    scene.texts.push_back({view_.filepj, 0, 0, colour, 12});
    const std::string path = util::JoinPath(acquisitionFolder_, "bmp_out.bmp");
    if (!hooks_.saveScene(scene, path))
        return;
    clock_.wait(100);
    browser_.open(path);
}

void WorkbenchController::zStackBatch(bool openWhenDone) {
    std::error_code ec;
    // A progress file left by an earlier batch could show the last frame at the first monitor tick
    // and end the job before it has begun.
    fs::remove(P(util::JoinPath(installFolder_, kProgressFile)), ec);
    const std::string stem = FrameStemOf(acquisitionFolder_);
    if (stem.empty())
        return;
    frameStem_ = stem;
    const BatchFrames frames{installFolder_, acquisitionFolder_, stem,
                             ExistingFrames(acquisitionFolder_, stem)};
    const std::string stack = util::JoinPath(acquisitionFolder_, "zstack.pgm");
    // The first frame present among 0 to 10 is decoded and becomes zstack.pgm; the break then ends
    // the search.
    for (int n = 0; n <= 10; ++n) {
        if (!frames.present.test(static_cast<size_t>(n)))
            continue;
        const std::string img = util::JoinPath(acquisitionFolder_, "img", stem + std::to_string(n));
        starter_.start({util::JoinPath(installFolder_, platform::ExecutableName("picdec")),
                        {"-grayscale", "-outfile", img + ".pgm", img + ".jpg"},
                        installFolder_,
                        platform::WindowStyle::Hidden});
        // The decoder is a process of its own, so its output is given half a second, and as much
        // again if the file is not there yet.
        clock_.wait(500);
        if (!Exists(img + ".pgm"))
            clock_.wait(500);
        CopyOver(img + ".pgm", stack);
        break;
    }
    const auto script = ZStackBatch(frames, openWhenDone);
    clock_.wait(100);
    startBatch(script, 2);
}

// Starts the z-stack for the loaded acquisition and returns without waiting; monitorTick shows the
// picture once the batch has reached its last frame.
void WorkbenchController::exportZStack() {
    if (acquisitionFolder_.empty() || !Exists(acquisitionFolder_))
        return;
    if (view_.mode == 1) {
        dialogs_.tell("Z-Stack plot not implemented for Microbeam acquisition!");
        return;
    }
    view_.progress = 0;
    view_.progressVisible = true;
    view_.exportBmpVisible = true;
    auto applied = FilterBadFramesForStack(acquisitionFolder_, false, filterServices(false));
    // A filter that failed and one that was not applied lead to the same warning, and the stack is
    // made all the same.
    if (!applied || !*applied)
        dialogs_.tell("Warning!: Image cleaning not applied");
    jobFinished_ = false;
    zStackBatch(true);
}

void WorkbenchController::exportZStackSequence(const std::vector<std::string>& selected) {
    if (selected.empty())
        return;
    // The job returns true for every entry, so the result is not looked at and the closing steps
    // below run even after a stop.
    forEachSelected("Generating ZStack Sequence....", selected, [&](const std::string& entry) {
        acquisitionFolder_ = util::JoinPath(projectFolder(), entry);
        // Cleared before the batch starts; left set by the entry before, it would end waitForJob
        // at once.
        jobFinished_ = false;
        showMessage(entry + " Cleaning...");
        (void)FilterBadFramesForStack(acquisitionFolder_, false, filterServices(false));
        zStackBatch(false);
        waitForJob();
        // After a STOP the batch is not overdue and is left alone. With the flag still set,
        // endOverdueBatch tells a finished job from one past its time.
        if (busy_)
            (void)endOverdueBatch();
        showMessage(entry + " Tracking...");
        const std::string bmp = util::JoinPath(acquisitionFolder_, "zstack.bmp");
        // Gathers the results in the project folder, which is opened at the end. The entry's name
        // keeps them apart: acquisition a1 gives zstack_a1.bmp.
        if (Exists(bmp))
            CopyOver(bmp, util::JoinPath(projectFolder(), "zstack_" + entry + ".bmp"));
        view_.progress = 0;
        return true;
    });
    showMessage("DONE!");
    clock_.wait(500);
    browser_.open(projectFolder());
    busy_ = false;
    hideMessage();
    view_.nfileVisible = false;
    view_.acquisitionListVisible = true;
}

} // namespace nd::workbench
