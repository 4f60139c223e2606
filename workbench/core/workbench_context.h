#pragma once
// What the workbench's jobs share: the services, the view, the parameter and training
// panels, and the loaded acquisition. Each job (browser, frame viewer, reports, batches,
// mass jobs, playback) is a class of its own holding a reference to one context; the
// helpers here are the small steps several of them take.
#include <string>
#include <utility>
#include <vector>

#include "platform/batch_script.h"
#include "platform/services.h"
#include "training/session/parameter_panel.h"
#include "training/session/training_session.h"
#include "workbench/core/bad_frames.h"
#include "workbench/core/workbench_view.h"

namespace nd::workbench {

struct WorkbenchContext {
    WorkbenchContext(std::string installFolder, platform::Clock& clock, platform::Dialogs& dialogs,
                     platform::ProcessStarter& starter, platform::FileBrowser& browser,
                     WorkbenchHooks hooks, platform::ScriptDialect dialect);

    std::string installFolder;
    platform::Clock& clock;
    platform::Dialogs& dialogs;
    platform::ProcessStarter& starter;
    platform::FileBrowser& browser;
    WorkbenchHooks hooks;
    platform::ScriptDialect dialect;
    WorkbenchView view;
    training::ParameterPanel panel;
    training::TrainingSession session;

    // The open project and the loaded acquisition. Only loading (and the joint report,
    // which walks its entries as loaded ones) changes them; mass jobs keep their own.
    std::string projectName;
    bool projectOpen = false;
    std::string acquisitionFolder;
    std::string frameStem; // "c" + tag + "f"
    int viewerIndex = 0;
    int redrawAllowed = 0;
    // A long operation runs (playback, batch, mass job); STOP and a second press clear it.
    bool busy = false;
    // The progress monitor is wanted: the window runs its timer while this is set.
    bool monitor = false;
    // Counts the playbacks started, so a wait can tell that one ran inside it.
    unsigned plotsStarted = 0;
    // The origin of "Load Training to memory".
    std::string originName, originFolder;
    std::string lastReport;

    std::string projectFolder() const;
    void notify();
    void showMessage(const std::string& text);
    void hideMessage();
    // No picking is under way any more: a training in progress ends with it.
    void endTrainingPick();
    void drawPicture(const std::string& path);
    void drawSpots();
    // The workbench's reader: the folder's training.dat, else the installation folder's.
    void readParams(const std::string& folder);
    void paramsToView();
    void viewToParams();
    // Told when it fails; returns whether the setup was saved.
    bool saveSetup(const std::string& folder);
    int chemoDiameterChecked();
    double plateSizeChecked();
    FilterServices filterServices(bool ask);
    TrackChoice trackChoice(bool cutToMaxId) const;
    // A training that does not fit the folder's animals is told on the message panel
    // (after a reprocessing and a report); nothing else changes. Returns the warning.
    std::string tellTrainingFit(const std::string& folder);
    // The loaded acquisition's track file to plot and report: worm_trails.csv, or with
    // "Identities through crossings" worm_trails_assigned.csv, rebuilt first from
    // xy_worms.bin when it is missing or older than worm_trails.csv. Empty (the operator
    // told why) when that rebuild fails.
    std::string trackFile();
};

// File helpers of the workbench's jobs (paths are UTF-8).
bool Exists(const std::string& path);
bool CopyOver(const std::string& from, const std::string& to);
std::vector<std::string> FileNames(const std::string& folder);
bool EndsWith(const std::string& s, const std::string& end);
// The first file of the folder matching "*f" + n + ".jpg".
std::string FrameFile(const std::string& folder, int n);
int Round(double v);

} // namespace nd::workbench
