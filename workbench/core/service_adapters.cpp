/*
 * Wraps the dialog, clock and file browser services in lambdas for the core procedures to call.
 * The lambdas hold references, so the services must outlive the structs returned here.
 */
#include "workbench/core/service_adapters.h"

namespace nd::workbench {

FilterServices FilterServicesFrom(platform::Dialogs& dialogs, platform::Clock& clock,
                                  std::function<void(const std::string&, int)> showFrame) {
    FilterServices services;
    services.showFrame = std::move(showFrame);
    services.askYesNo = [&dialogs](const std::string& question) {
        // Any answer other than Yes counts as no.
        return dialogs.ask(question, platform::Buttons::YesNo) == platform::Answer::Yes;
    };
    services.tell = [&dialogs](const std::string& text) { dialogs.tell(text); };
    services.wait = [&clock](int ms) { clock.wait(ms); };
    return services;
}

tracking::ExportServices ExportServicesFrom(platform::Dialogs& dialogs,
                                            platform::FileBrowser& browser) {
    return tracking::ExportServices{
        [&dialogs](const std::string& text) { dialogs.tell(text); },
        [&browser](const std::string& path) { return browser.open(path); }};
}

} // namespace nd::workbench
