#pragma once
// What the workbench shows (mirrored by the window after every call) and what it needs
// from the window besides the services.
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // "Centroid speed column": the report gets the extra column Centroid_speed[mm/s].
    bool centroidSpeed = false;
    // "Animals in clumps": with chemotaxis, the report gets the spot fractions counted in
    // animals (Spot_left_animals ...), a clump counting the animals it holds.
    bool countClumps = false;
    // mn_assigned: Plot Results and Report... use the assignment linker's tracks
    bool assignedTracks = false;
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

} // namespace nd::workbench
