#pragma once
// The loaded acquisition on screen: loading it, the frame viewer and frame repair, the
// plate window, the mode switch, ID marks, the panels and the chemotaxis set-up.
#include <string>

#include "workbench/core/workbench_context.h"

namespace nd::workbench {

class FrameViewer {
public:
    explicit FrameViewer(WorkbenchContext& context) : c_(context) {}

    void load(); // cmd_load
    // The frame repair path: a missing frame n is replaced by a copy of frame n + 1.
    enum class FrameShown { Shown, Missing, Unrepairable };
    FrameShown showFrame(int n);
    void prevFrame();   // cmd_prev
    void nextFrame();   // cmd_next
    void deleteFrame(); // cmd_del
    void plateScrolled(int value);
    void setMode(int mode); // Opt_acq

    // The parameter panel's fields were edited: the plate boxes follow them.
    void parametersEdited();
    // The plate window was moved on the parameter panel: the viewer is redrawn from preview.jpg.
    void plateWindowMoved();
    // The viewer redrawn from the installation folder's preview.jpg (the training's "New").
    void redrawPreview();

    // ID marks and panels
    void toggleIdMarks(); // mn_idmark
    void pressIdPlot();   // cmd_idmark
    void setIdSelected(int position, bool selected);
    void drawFinishedTracks(); // double click / Enter in list_idmark
    void showReprocessPanel(); // lbl_reprocess
    void showPlotterPanel();   // lbl_back

    // chemotaxis
    void toggleChemotaxis(); // "Chemotaxis assay"
    void toggleChemoSetup(); // cmd_chemoSetup
    void applyChemoSetup();  // cmd_chemoapply "OK", and Enter in txt_chemodiameter

private:
    void stepFrame(int n);

    WorkbenchContext& c_;
};

} // namespace nd::workbench
