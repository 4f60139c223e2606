#pragma once
// Browsing: the project and acquisition lists, their filter, the double clicks that open
// a project or pick an acquisition (loaded by the load timer), and the list's popup.
#include <string>
#include <vector>

#include "workbench/core/workbench_context.h"

namespace nd::workbench {

class FrameViewer;

class AcquisitionBrowser {
public:
    AcquisitionBrowser(WorkbenchContext& context, FrameViewer& viewer)
        : c_(context), viewer_(viewer) {}

    void pressDir();                                  // cmd_dir
    void doubleClickProject(const std::string& name); // List_project
    void doubleClickAcquisition(const std::string& name);
    void filterAcquisitions(); // "Enter_String"
    void removeFilter();
    // The popup over List_subproject: enables its entries for the selection.
    void preparePopup(const std::vector<std::string>& selected);
    // "Load Training to memory": remembers the origin of a mass reprocessing.
    void loadTrainingToMemory(const std::vector<std::string>& selected);
    bool loadTimerRunning() const { return loadTimer_; }
    void loadTimerTick();      // Timer_loadimg, 500 ms after a double click
    void exploreAcquisition(); // double click on "PROJECT:"

private:
    std::vector<std::string> listNames(const std::string& folder, bool keepDotDot) const;
    void fillAcquisitions(const std::string& filter);

    WorkbenchContext& c_;
    FrameViewer& viewer_;
    bool loadTimer_ = false;
};

} // namespace nd::workbench
