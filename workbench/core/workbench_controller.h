#pragma once
// The results workbench's logic without widgets. A thin front: it owns the shared context
// (services, view, panels, the loaded acquisition) and one object per job, and forwards
// the window's presses to them:
//   AcquisitionBrowser  project and acquisition lists, the list's popup
//   FrameViewer         loading, frames and frame repair, mode, ID marks, panels, chemotaxis
//   ReportActions       the acquisition's report, joint reports, detection files as CSV
//   BatchJobs           background batches and their progress monitor, z-stack export
//   MassJobs            mass reprocessing and z-stack sequences over selected acquisitions
//   Playback            "Plot Results" and "Export .BMP"
// The window mirrors `view()` after every call and draws `view().viewer` and
// `view().histogram` with pure functions.
#include <string>
#include <vector>

#include "platform/batch_script.h"
#include "platform/services.h"
#include "workbench/core/acquisition_browser.h"
#include "workbench/core/batch_jobs.h"
#include "workbench/core/frame_viewer.h"
#include "workbench/core/mass_jobs.h"
#include "workbench/core/playback.h"
#include "workbench/core/report_actions.h"
#include "workbench/core/workbench_context.h"
#include "workbench/core/workbench_view.h"

namespace nd::workbench {

class WorkbenchController {
public:
    WorkbenchController(std::string installFolder, platform::Clock& clock,
                        platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                        platform::FileBrowser& browser, WorkbenchHooks hooks = {},
                        platform::ScriptDialect dialect = platform::NativeScriptDialect());

    void startUp();
    const WorkbenchView& view() const { return c_.view; }
    WorkbenchView& mutableView() { return c_.view; } // text boxes the operator types into

    // browsing
    void pressDir() { browser_.pressDir(); }
    void doubleClickProject(const std::string& name) { browser_.doubleClickProject(name); }
    void doubleClickAcquisition(const std::string& name) { browser_.doubleClickAcquisition(name); }
    void filterAcquisitions() { browser_.filterAcquisitions(); }
    void removeFilter() { browser_.removeFilter(); }
    void preparePopup(const std::vector<std::string>& selected) { browser_.preparePopup(selected); }
    bool loadTimerRunning() const { return browser_.loadTimerRunning(); }
    void loadTimerTick() { browser_.loadTimerTick(); }
    void exploreAcquisition() { browser_.exploreAcquisition(); }

    // loading and viewer
    using FrameShown = FrameViewer::FrameShown;
    void load() { viewer_.load(); }
    FrameShown showFrame(int n) { return viewer_.showFrame(n); }
    void prevFrame() { viewer_.prevFrame(); }
    void nextFrame() { viewer_.nextFrame(); }
    void deleteFrame() { viewer_.deleteFrame(); }
    void plateScrolled(int value) { viewer_.plateScrolled(value); }
    void setMode(int mode) { viewer_.setMode(mode); }

    // ID marks and panels
    void toggleIdMarks() { viewer_.toggleIdMarks(); }
    void pressIdPlot() { viewer_.pressIdPlot(); }
    void setIdSelected(int position, bool selected) { viewer_.setIdSelected(position, selected); }
    void drawFinishedTracks() { viewer_.drawFinishedTracks(); }
    void showReprocessPanel() { viewer_.showReprocessPanel(); }
    void showPlotterPanel() { viewer_.showPlotterPanel(); }
    void leave(); // lbl_backinit

    // reports
    void writeReport() { reports_.writeReport(); }
    void jointReport(const std::vector<std::string>& selected, bool full) {
        reports_.jointReport(selected, full);
    }

    // reprocessing
    void reprocessImages() { batches_.reprocessImages(); }
    void reprocessRoutes() { batches_.reprocessRoutes(); }
    void loadTrainingToMemory(const std::vector<std::string>& selected) {
        browser_.loadTrainingToMemory(selected);
    }
    void reprocessUsingTraining(const std::vector<std::string>& selected) {
        mass_.reprocessUsingTraining(selected);
    }
    void stopProcess(); // cmd_stopprocess
    bool monitorRunning() const { return c_.monitor; }
    int monitorIntervalMs() const { return batches_.monitorIntervalMs(); }
    void monitorTick() { batches_.monitorTick(); }
    JobKind jobKind() const { return batches_.jobKind(); }
    bool busy() const { return c_.busy; }
    bool jobFinished() const { return batches_.jobFinished(); }

    // chemotaxis
    void toggleChemotaxis() { viewer_.toggleChemotaxis(); }
    void toggleChemoSetup() { viewer_.toggleChemoSetup(); }
    void applyChemoSetup() { viewer_.applyChemoSetup(); }

    // "Advanced": the detection files of the loaded acquisition as CSV tables.
    void convertDetections() { reports_.convertDetections(); }
    void convertSamples() { reports_.convertSamples(); }

    // pictures
    void plotResults() { playback_.plotResults(); }
    void exportBmp() { playback_.exportBmp(); }
    void exportZStack() { batches_.exportZStack(); }
    void exportZStackSequence(const std::vector<std::string>& selected) {
        mass_.exportZStackSequence(selected);
    }

    // The parameter and training panels shared with the acquisition screen.
    training::ParameterPanel& parameterPanel() { return c_.panel; }
    training::TrainingSession& trainingSession() { return c_.session; }
    void parametersEdited() { viewer_.parametersEdited(); }
    void plateWindowMoved() { viewer_.plateWindowMoved(); }
    void redrawPreview() { viewer_.redrawPreview(); }
    const std::string& acquisitionFolder() const { return c_.acquisitionFolder; }
    const std::string& installFolder() const { return c_.installFolder; }
    const std::string& trainingOriginName() const { return c_.originName; }
    std::string lastReport() const { return c_.lastReport; }

private:
    WorkbenchContext c_;
    FrameViewer viewer_;
    AcquisitionBrowser browser_;
    ReportActions reports_;
    BatchJobs batches_;
    MassJobs mass_;
    Playback playback_;
};

} // namespace nd::workbench
