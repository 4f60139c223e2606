#pragma once
// The launcher's logic without widgets: start-up checks, the answer-file clean-up, the
// main menu and the connect panel states, activation and quitting.
#include <functional>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_link.h"
#include "platform/services.h"

namespace nd::launcher {

// "<< nemadesk Version V3.1 Rev8/2025 >>", with the release of this build.
std::string VersionText();
inline constexpr const char* kMakerWebAddress = "https://www.example.com/nemadesk";

// What the launcher window shows; the window mirrors it after every action.
struct LauncherView {
    std::string news = "Equipment Status = unknown"; // LblNews
    int menuMode = 0;
    bool frameIpVisible = false;
    bool option1Visible = true;
    bool option2Visible = true;
    bool option3Visible = false;
    std::string option3Caption = "Shutdown RUVARi8";
    std::string option5Caption = "EXIT";
    bool timerEndEnabled = false;
    std::string ipText;     // txt_ip1
    std::string serialText; // txt_Serial
    bool serialVisible = false;
    bool connectEnabled = true; // cmd_preview
};

// The two warnings about the installation folder (empty when the folder is fine).
std::string FolderLengthWarning(const std::string& installFolder);
std::string FolderCharactersWarning(const std::string& installFolder);

// Deletes the stale answer files "tmp" + ten characters + ".txt" of the serial command
// channel; the first file that cannot be deleted ends the clean-up. Returns how many
// were removed.
int RemoveStaleAnswerFiles(const std::string& installFolder);

class LauncherController {
public:
    // Without a device the connect panel only opens and closes (tests of the menu).
    LauncherController(std::string installFolder, device::AppState& app, platform::Dialogs& dialogs,
                       platform::FileBrowser& browser, device::Device* device = nullptr);

    // The screen load: state reset, version line, folder checks, config.dat, clean-up.
    void startUp();
    // Each time the launcher becomes the active window.
    void activate();
    // EXIT in the main menu (true: the operator confirmed quitting) or Back in the
    // connect panel.
    bool exitOrBack();
    // START New Acquisition: the connect panel and the port search.
    void startNewAcquisition();
    // Connect (cmd_preview) with the address box text: true when connected, and the
    // acquisition screen is to be opened and the hand-over timer started.
    bool connect(const std::string& addressText);
    // The hand-over timer: the launcher goes back to its main menu, hidden.
    void handOver();
    // Shutdown RUVARi8: asks, sends SHUTDOWN and counts down.
    void shutdown();
    // Called whenever a long step changed the view, so the window repaints at once.
    std::function<void()> onChange;
    // Double click on the logo.
    void openMakerPage();
    // Start-up found acquisitions whose run was cut off and the operator chose to finish
    // them: the program starts their recovery (nemacli recover) with the folders.
    std::function<bool(const std::vector<std::string>& folders)> finishCutOff;

    const LauncherView& view() const { return view_; }
    const std::string& installFolder() const { return installFolder_; }

private:
    void rememberAddress(const std::string& address);
    void offerToFinishCutOff();

    std::string installFolder_;
    device::AppState& app_;
    platform::Dialogs& dialogs_;
    platform::FileBrowser& browser_;
    device::Device* device_;
    LauncherView view_;

    // Status texts of the device operations land in LblNews.
    class NewsView : public device::DeviceView {
    public:
        explicit NewsView(LauncherController& owner) : owner_(owner) {}
        void showStatus(const std::string& text) override;

    private:
        LauncherController& owner_;
    };
    NewsView newsView_{*this};
    void changed();
    // Set while a search, a connect or a countdown runs: their waits let window events
    // run, and a second press must not start a second one inside the first.
    bool busy_ = false;
};

} // namespace nd::launcher
