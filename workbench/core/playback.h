#pragma once
// "Plot Results": the track playback and the results pass (figures, histogram, BMP
// sequence) of a tracking acquisition, the block playback of a microbeam one, and
// "Export .BMP" of the picture shown.
#include <string>

#include "workbench/core/workbench_context.h"

namespace nd::workbench {

class Playback {
public:
    explicit Playback(WorkbenchContext& context) : c_(context) {}

    void plotResults(); // cmd_wormtrails
    void exportBmp();   // cmd_exportbmp

private:
    void trackPlayback();
    void resultsPass();
    void microbeamPlayback();

    WorkbenchContext& c_;
    std::string trackFile_; // the track file of the current plot
};

} // namespace nd::workbench
