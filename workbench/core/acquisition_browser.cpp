/*
 * Drives two lists, projects and the acquisitions of the open project, by writing to the view in
 * the shared context and showing at most one of them at a time. The context's projectOpen flag
 * decides which list the directory button brings up and whether filters apply. Picking an
 * acquisition only sets the paths and raises the load flag; the later timer tick makes the viewer
 * load the picture. The training origin is also kept in the context, and it is dropped when the
 * project is left.
 */
#include "workbench/core/acquisition_browser.h"

#include "store/acquisition_store.h"
#include "util/paths.h"
#include "workbench/core/frame_viewer.h"

namespace nd::workbench {

std::vector<std::string> AcquisitionBrowser::listNames(const std::string& folder,
                                                       bool keepDotDot) const {
    std::vector<std::string> names = store::ListProjects(folder);
    if (keepDotDot)
        names.insert(names.begin(), "..");
    return names;
}

// The match is a case-sensitive substring test, and an empty filter lets everything through. The
// ".." entry takes the same test, so the filter "abc" leaves it out.
void AcquisitionBrowser::fillAcquisitions(const std::string& filter) {
    c_.view.acquisitions.clear();
    for (const auto& name : listNames(c_.projectFolder(), true)) {
        if (filter.empty() || name.find(filter) != std::string::npos)
            c_.view.acquisitions.push_back(name);
    }
}

void AcquisitionBrowser::pressDir() {
    // The button is a toggle: with either list showing, a press only closes it. projectOpen is
    // untouched, so the next press returns to the same level.
    if (c_.view.projectListVisible || c_.view.acquisitionListVisible) {
        c_.view.projectListVisible = c_.view.acquisitionListVisible = false;
        c_.view.dirCaption = "...";
        return;
    }
    c_.view.dirCaption = "Ok";
    c_.view.projects.clear();
    c_.view.acquisitions.clear();
    if (!c_.projectOpen) {
        c_.view.projects = listNames(c_.installFolder, false);
        c_.view.projectListVisible = true;
        c_.view.acquisitionListVisible = false;
    } else {
        fillAcquisitions("");
        c_.view.acquisitionListVisible = true;
        c_.view.projectListVisible = false;
    }
}

void AcquisitionBrowser::doubleClickProject(const std::string& name) {
    if (c_.projectOpen)
        return;
    // The name is stored before the list is filled, because filling asks the context for the
    // project folder.
    c_.projectName = name;
    fillAcquisitions("");
    c_.projectOpen = true;
    c_.view.acquisitionListVisible = true;
    c_.view.projectListVisible = false;
}

void AcquisitionBrowser::doubleClickAcquisition(const std::string& name) {
    if (name == "..") {
        c_.view.projects = listNames(c_.installFolder, false);
        c_.projectOpen = false;
        // The origin was picked inside the project being left, so it goes with it.
        c_.originName.clear();
        c_.originFolder.clear();
        c_.view.projectListVisible = true;
        c_.view.acquisitionListVisible = false;
        return;
    }
    // Project and acquisition joined, relative to the install folder; exploreAcquisition relies on
    // that form.
    c_.view.filepj = c_.projectName + util::kNativeSeparator + name;
    c_.view.filepjRightAligned = false;
    c_.view.imageFolder = util::JoinPath(c_.projectFolder(), name, "img");
    c_.view.projectListVisible = c_.view.acquisitionListVisible = false;
    c_.view.dirCaption = "...";
    c_.viewerIndex = 0;
    loadTimer_ = true;
}

void AcquisitionBrowser::loadTimerTick() {
    // Cleared first, so one double click leads to one tick's work.
    loadTimer_ = false;
    // A count that has moved on after the wait, say from 3 to 4, means a plot began meanwhile, and
    // the second load is skipped.
    const unsigned plots = c_.plotsStarted;
    viewer_.load();
    c_.clock.wait(100);
    // Loaded twice, the picture settled; not over a playback pressed in between.
    if (plots == c_.plotsStarted)
        viewer_.load();
}

void AcquisitionBrowser::filterAcquisitions() {
    if (!c_.projectOpen)
        return;
    // A dialog that returns no answer counts as an empty filter, so the full list comes back.
    const auto answer = c_.dialogs.input("enter Filter String:", "List Filter");
    fillAcquisitions(answer.value_or(""));
}

void AcquisitionBrowser::removeFilter() {
    if (c_.projectOpen)
        fillAcquisitions("");
}

void AcquisitionBrowser::preparePopup(const std::vector<std::string>& selected) {
    c_.view.loadTrainingEnabled = selected.size() == 1;
    c_.view.applyTrainingVisible = !selected.empty() && !c_.originName.empty();
    c_.view.applyTrainingCaption = "Apply Training: " + c_.originName;
}

void AcquisitionBrowser::loadTrainingToMemory(const std::vector<std::string>& selected) {
    // The origin must be exactly one real acquisition; ".." is the way back to the projects.
    if (selected.size() != 1 || selected.front() == "..")
        return;
    c_.originName = selected.front();
    c_.originFolder = util::JoinPath(c_.projectFolder(), c_.originName);
    // A missing training file only brings a message; the chosen origin stays remembered.
    if (!Exists(util::JoinPath(c_.originFolder, "training.dat"))) {
        c_.dialogs.tell("training File not found! Reprocess origin folder first");
    }
}

void AcquisitionBrowser::exploreAcquisition() {
    const std::string folder = util::JoinPath(c_.installFolder, c_.view.filepj);
    if (Exists(folder))
        c_.browser.open(folder);
}

} // namespace nd::workbench
