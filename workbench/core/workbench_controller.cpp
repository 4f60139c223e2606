#include "workbench/core/workbench_controller.h"

#include <utility>

#include "store/run_files.h"
#include "store/setup_file.h"
#include "util/numbers.h"

namespace nd::workbench {

WorkbenchController::WorkbenchController(std::string installFolder, platform::Clock& clock,
                                         platform::Dialogs& dialogs,
                                         platform::ProcessStarter& starter,
                                         platform::FileBrowser& browser, WorkbenchHooks hooks,
                                         platform::ScriptDialect dialect)
    : c_(std::move(installFolder), clock, dialogs, starter, browser, std::move(hooks), dialect),
      viewer_(c_), browser_(c_, viewer_), reports_(c_), batches_(c_), mass_(c_, batches_),
      playback_(c_) {}

void WorkbenchController::startUp() {
    c_.redrawAllowed = 0;
    c_.projectOpen = false;
    c_.view = WorkbenchView{};
    c_.view.spacer = store::ReadLauncherConfig(c_.installFolder).fieldSeparator;
    c_.monitor = false;
    c_.viewerIndex = 0;
    c_.endTrainingPick();
    c_.view.mode = store::LoadSetup(c_.installFolder).microbeam ? 1 : 0;
    c_.readParams(c_.installFolder);
    const double x1 = util::LeadingNumber(c_.view.x1), x2 = util::LeadingNumber(c_.view.x2);
    const double y1 = util::LeadingNumber(c_.view.y1), y2 = util::LeadingNumber(c_.view.y2);
    c_.view.plateScroll = Round(((x2 - x1) + (y2 - y1)) / 2);
    c_.view.binChoices = {"5", "1"};
    c_.view.bin = "5";
    c_.view.viewer = ViewerScene{};
    c_.view.viewer.outline = false;
    c_.view.viewer.placeholder = "Select Project and Acquisition ";
    c_.redrawAllowed = 1;
}

void WorkbenchController::leave() {
    c_.busy = false;
    c_.monitor = false;
    if (c_.hooks.close)
        c_.hooks.close();
}

void WorkbenchController::stopProcess() {
    c_.busy = false;
}

} // namespace nd::workbench
