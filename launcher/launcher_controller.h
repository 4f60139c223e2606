#pragma once
// The launcher's logic without widgets: start-up checks, the answer-file clean-up, the
// main menu and the connect panel states, activation and quitting.
#include <string>

#include "device/device_link.h"
#include "platform/services.h"

namespace nd::launcher {

inline constexpr const char* kVersionText = "<< nemadesk Version V3.1 Rev8/2025 >>";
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
    LauncherController(std::string installFolder, device::AppState& app, platform::Dialogs& dialogs,
                       platform::FileBrowser& browser);

    // The screen load: state reset, version line, folder checks, config.dat, clean-up.
    void startUp();
    // Each time the launcher becomes the active window.
    void activate();
    // EXIT in the main menu (true: the operator confirmed quitting) or Back in the
    // connect panel.
    bool exitOrBack();
    // START New Acquisition: the connect panel. The port search joins it later.
    void startNewAcquisition();
    // Double click on the logo.
    void openMakerPage();

    const LauncherView& view() const { return view_; }
    const std::string& installFolder() const { return installFolder_; }

private:
    std::string installFolder_;
    device::AppState& app_;
    platform::Dialogs& dialogs_;
    platform::FileBrowser& browser_;
    LauncherView view_;
};

} // namespace nd::launcher
