#pragma once
// The workbench's core procedures take plain callbacks so they run headless (nemacli,
// tests); these build the callbacks from the program's services.
#include <functional>
#include <string>

#include "platform/services.h"
#include "tracking/detection_files.h"
#include "workbench/core/bad_frames.h"

namespace nd::workbench {

// Questions and messages through the dialogs service, waits on the clock. `showFrame`
// draws the frame in the viewer before the question (may be empty).
FilterServices FilterServicesFrom(platform::Dialogs& dialogs, platform::Clock& clock,
                                  std::function<void(const std::string&, int)> showFrame = {});

// The "finished" message through the dialogs service, the CSV opened in the file browser.
tracking::ExportServices ExportServicesFrom(platform::Dialogs& dialogs,
                                            platform::FileBrowser& browser);

} // namespace nd::workbench
