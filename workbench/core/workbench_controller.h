#pragma once
// The results workbench's logic without widgets: browsing projects and acquisitions,
// loading one, the frame viewer and frame repair, the mode switch, ID marks, panels,
// reports, reprocessing batches with their progress monitor, mass reprocessing, track
// playback and results, and z-stack exports. The window mirrors `view()` after every
// call and draws `view().viewer` and `view().histogram` with pure functions.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/batch_script.h"
#include "platform/services.h"
#include "training/detection_params.h"
#include "training/session/parameter_panel.h"
#include "training/session/training_session.h"
#include "workbench/core/bad_frames.h"
#include "workbench/core/track_pictures.h"
#include "workbench/core/viewer_scene.h"

namespace nd::workbench {

inline constexpr const char* kNoProjectText = "Select Project >>";

struct WorkbenchView {
    // browsing
    std::string filepj = "Select Project >>"; // txt_filepj
    bool filepjRightAligned = true;
    std::string dirCaption = "..."; // cmd_dir
    bool projectListVisible = false, acquisitionListVisible = false;
    std::vector<std::string> projects;          // List_project
    std::vector<std::string> acquisitions;      // List_subproject
    std::string imageFolder = "project_folder"; // txt_file
    std::string deviceAddress;                  // txt_ip1
    // viewer and frame repair
    ViewerScene viewer;      // Picture1
    std::string nfile = "0"; // txt_nfile
    bool nfileVisible = false;
    bool frameRepairVisible = false; // cmd_prev, cmd_next, cmd_del
    std::string delCaption = "Delete [0]";
    bool exportBmpVisible = false; // cmd_exportbmp
    // plate region and parameters
    std::string x1 = "330", x2 = "1100", y1 = "200", y2 = "1000", psize = "35";
    int plateScroll = 700; // HScroll_plate
    // mode and panels
    int mode = 0;                // Opt_acq: 0 Tracking, 1 Microbeam
    bool plotterVisible = true;  // Frame_plotter
    bool previewVisible = false; // frm_preview
    // ID marks
    bool idMarksEnabled = false;    // mn_idmark
    bool idControlsVisible = false; // cmd_idmark, list_idmark
    bool idPlotBold = false;
    std::vector<std::string> idEntries;
    std::vector<bool> idSelected;
    // results
    std::vector<std::string> binChoices{"5", "1"};
    std::string bin = "5";    // combo_bin
    std::string spacer = ";"; // txt_spacer
    ResultFigures figures;    // lbl_speed, lbl_distance, lbl_particle, lbl_turnings
    std::string motilityCaption = "Motility Score";
    bool histogramVisible = false;            // Label_histo
    std::optional<Histogram> histogram;       // Picture3
    std::string activity;                     // txt_activity
    std::string plotCaption = "Plot Results"; // cmd_wormtrails
    // reprocessing
    std::string reprocessCaption = "Reprocess Images"; // cmd_reprocess
    int progress = 0;                                  // progress bar 0..300
    bool progressVisible = false;
    std::string message; // message panel
    bool messageVisible = false;
    // check entries of the menus
    bool singleAnimal = false, roundedOrganism = false, turningAngle = false, kalman = false;
    bool bmpSequence = false, whiteBackground = false, chemotaxis = false;
    // chemotaxis set-up
    bool chemoSetupButtonVisible = false; // cmd_chemoSetup
    bool chemoSetupVisible = false;       // panel "Chemotaxis Assay Setup"
    int chemoLayout = 0;                  // Option_chemo: 0 "2+O Hspot"
    std::string chemoDiameter = "35";     // txt_chemodiameter
    // popup of the acquisition list
    bool loadTrainingEnabled = false;
    bool applyTrainingVisible = false;
    std::string applyTrainingCaption;
};

// What the workbench needs from outside besides the services.
struct WorkbenchHooks {
    // Called after state changed in the middle of a long operation (a playback frame,
    // a monitor tick), before events are let run, so the window can mirror it.
    std::function<void()> changed;
    // Saves a scene as a BMP picture (the results pass's sequence, "Export .BMP").
    std::function<bool(const ViewerScene&, const std::string& path)> saveScene;
    // Closes the window and returns to the launcher.
    std::function<void()> close;
};

class WorkbenchController {
public:
    WorkbenchController(std::string installFolder, platform::Clock& clock,
                        platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                        platform::FileBrowser& browser, WorkbenchHooks hooks = {},
                        platform::ScriptDialect dialect = platform::NativeScriptDialect());

    void startUp();
    const WorkbenchView& view() const { return view_; }
    WorkbenchView& mutableView() { return view_; } // text boxes the operator types into

    // browsing
    void pressDir();                                  // cmd_dir
    void doubleClickProject(const std::string& name); // List_project
    void doubleClickAcquisition(const std::string& name);
    void filterAcquisitions(); // "Enter_String"
    void removeFilter();
    // The popup over List_subproject: enables its entries for the selection.
    void preparePopup(const std::vector<std::string>& selected);
    bool loadTimerRunning() const { return loadTimer_; }
    void loadTimerTick(); // Timer_loadimg, 500 ms after a double click

    // loading and viewer
    void load(); // cmd_load
    // The frame repair path: a missing frame n is replaced by a copy of frame n + 1.
    enum class FrameShown { Shown, Missing, Unrepairable };
    FrameShown showFrame(int n);
    void prevFrame();   // cmd_prev
    void nextFrame();   // cmd_next
    void deleteFrame(); // cmd_del
    void plateScrolled(int value);
    void setMode(int mode);    // Opt_acq
    void plateSizeEdited();    // txt_psize change
    void exploreAcquisition(); // double click on "PROJECT:"

    // ID marks and panels
    void toggleIdMarks(); // mn_idmark
    void pressIdPlot();   // cmd_idmark
    void setIdSelected(int position, bool selected);
    void drawFinishedTracks(); // double click / Enter in list_idmark
    void showReprocessPanel(); // lbl_reprocess
    void showPlotterPanel();   // lbl_back
    void leave();              // lbl_backinit

    // reports
    void writeReport(); // cmd_report_calc
    void jointReport(const std::vector<std::string>& selected, bool full);

    // reprocessing
    void reprocessImages(); // cmd_reprocess
    void reprocessRoutes(); // mn_reprocess
    void loadTrainingToMemory(const std::vector<std::string>& selected);
    void reprocessUsingTraining(const std::vector<std::string>& selected);
    void stopProcess(); // cmd_stopprocess
    bool monitorRunning() const { return monitor_; }
    int monitorIntervalMs() const { return 100; }
    void monitorTick(); // Timeracq
    int jobKind() const { return jobKind_; }
    bool busy() const { return busy_; }
    bool jobFinished() const { return jobFinished_; }

    // chemotaxis
    void toggleChemotaxis(); // "Chemotaxis assay"
    void toggleChemoSetup(); // cmd_chemoSetup
    void applyChemoSetup();  // cmd_chemoapply "OK", and Enter in txt_chemodiameter

    // "Advanced": the detection files of the loaded acquisition as CSV tables.
    void convertDetections(); // "Convert xy_worms.bin to text"
    void convertSamples();    // "Convert xy_image.bin to text"

    // pictures
    void plotResults();                                                  // cmd_wormtrails
    void exportBmp();                                                    // cmd_exportbmp
    void exportZStack();                                                 // mn_zstack
    void exportZStackSequence(const std::vector<std::string>& selected); // mn_zseq

    // The parameter and training panels shared with the acquisition screen.
    training::ParameterPanel& parameterPanel() { return panel_; }
    training::TrainingSession& trainingSession() { return session_; }
    // The parameter panel's fields were edited: the plate boxes follow them.
    void parametersEdited();
    // The plate window was moved on the parameter panel: the viewer is redrawn from preview.jpg.
    void plateWindowMoved();
    // The viewer redrawn from the installation folder's preview.jpg (the training's "New").
    void redrawPreview();
    const std::string& acquisitionFolder() const { return acquisitionFolder_; }
    const std::string& installFolder() const { return installFolder_; }
    const std::string& trainingOriginName() const { return originName_; }
    std::string lastReport() const { return lastReport_; }

private:
    std::string projectFolder() const;
    std::vector<std::string> listNames(const std::string& folder, bool keepDotDot) const;
    void fillAcquisitions(const std::string& filter);
    void drawPicture(const std::string& path);
    void drawSpots();
    int chemoDiameterChecked();
    // Told when it fails; returns whether the setup was saved.
    bool saveSetup(const std::string& folder);
    void readParams(const std::string& folder);
    void paramsToView();
    void viewToParams();
    void notify();
    void endTrainingPick();
    void showMessage(const std::string& text);
    void hideMessage();
    FilterServices filterServices(bool ask);
    double plateSizeChecked();
    bool anotherBatchRunning();
    bool startTrackingBatch();
    bool startMicrobeamBatch();
    bool startBatch(const platform::BatchScript& script, int kind);
    void rebuildAfterBatch(bool ask);
    void trackPlayback();
    void resultsPass();
    void microbeamPlayback();
    void zStackBatch(bool openWhenDone);
    void waitForJob();
    void stepFrame(int n);
    // Ends the batch a wait gave up on; true when it had not finished.
    bool endOverdueBatch();
    // Runs `each` for the selected acquisitions, in list order, with the progress panel up;
    // STOP ends the loop between acquisitions. False when `each` gave up (and cleaned up).
    bool forEachSelected(const std::string& startMessage, const std::vector<std::string>& selected,
                         const std::function<bool(const std::string&)>& each);
    std::string writeChart(const std::string& reportPath);
    TrackChoice trackChoice(bool cutToMaxId) const;

    std::string installFolder_;
    platform::Clock& clock_;
    platform::Dialogs& dialogs_;
    platform::ProcessStarter& starter_;
    platform::FileBrowser& browser_;
    WorkbenchHooks hooks_;
    platform::ScriptDialect dialect_;
    WorkbenchView view_;
    training::ParameterPanel panel_;
    training::TrainingSession session_;

    std::string projectName_;
    bool projectOpen_ = false;
    std::string acquisitionFolder_;
    std::string frameStem_; // "c" + tag + "f"
    int lastFrame_ = 0;
    int pictureWidth_ = 1600, pictureHeight_ = 1200;
    int viewerIndex_ = 0;
    int redrawAllowed_ = 0;
    bool loadTimer_ = false;
    bool busy_ = false;
    bool monitor_ = false;
    int jobKind_ = 0;
    std::string batchProgram_; // the interpreter of the last batch started
    bool jobFinished_ = false;
    int blocksShown_ = 0;
    std::string lastFrameShown_;
    std::string originName_, originFolder_;
    std::string lastReport_;
    // Counts the playbacks started, so a wait can tell that one ran inside it.
    unsigned plotsStarted_ = 0;
};

} // namespace nd::workbench
