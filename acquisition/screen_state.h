#pragma once
// What the acquisition screen shows, as plain data. The controllers change it and call
// the context's notify(); the window mirrors it into its controls after each notice.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "store/stations.h"

namespace nd::device {
class Device;
struct AppState;
} // namespace nd::device
namespace nd::platform {
class Clock;
class Dialogs;
class ProcessStarter;
} // namespace nd::platform

namespace nd::acquisition {

enum class ButtonColour { White, Yellow, LightOrange };

struct StationButtonState {
    ButtonColour colour = ButtonColour::White;
    bool bold = false;
    bool enabled = false;
};

enum class PreviewShown {
    Placeholder, // "Configure Device IP and START Calibration " until the first preview
    Picture,     // the installation folder's preview.jpg
    Cleared,     // an empty picture box
};
inline constexpr const char* kPreviewPlaceholder = "Configure Device IP and START Calibration ";

struct ScreenState {
    // The "Messages" panel and its label lbl_messages.
    bool messagesVisible = false;
    std::string messagesCaption = "Messages";
    std::string messageText;

    // Preview picture (Picture1).
    PreviewShown preview = PreviewShown::Placeholder;
    int previewVersion = 0;    // counts the times preview.jpg was shown
    int indicatorCounter = -1; // the waiting animation while the carousel moves; -1 none
    bool previewPageShown = true;

    // Stations (cmd_station, List_station).
    std::array<StationButtonState, 8> stationButtons = [] {
        std::array<StationButtonState, 8> b{};
        b[0].enabled = true;
        return b;
    }();
    store::StationList stations = [] {
        store::StationList s;
        for (int n = 1; n <= 8; ++n) {
            s[static_cast<std::size_t>(n - 1)] = store::DefaultStationEntry(n);
        }
        return s;
    }();
    bool homed = false;
    bool stationMoving = false;
    bool stationAdvancedVisible = false; // frm_station_advance
    bool offsetButtonsVisible = false;   // cmd_stless, cmd_stplus, cmd_stapply
    std::string offsetText = "105";      // txt_offset

    // Lights (frm_contrast, Label_light, cmd_light and the "Blue light:" menu).
    double lightLevel = 5;
    bool lightChanged = false;
    bool lightPanelVisible = false;
    std::string lightLabel = "Light[5]";
    bool blue10s = false; // mnblue10s_pre
    bool blueOn = false;  // mnblue_on
    std::string blueCaption = "BlueLight[OFF]";

    // Focus (cmd_focus, Timer_focus).
    bool focusOn = false;
    int focusSecondsLeft = 0;
    long long focusStartMs = 0;
    std::string focusCaption = "FOCUS";
    bool focusEnabled = true;
    bool focusTimerRunning = false;
    int focusTimerIntervalMs = 500;

    // Set-up: mode option Opt_acq, chemotaxis (mn_chemo, cmd_chemoSetup, the set-up frame).
    bool microbeam = false;
    bool silhouetteVisible = true;
    bool chemoOn = false;
    bool chemoSetupVisible = false;
    bool chemoFrameVisible = false;
    bool hspotLayout = true; // Option_chemo index 0, "2+O Hspot"
    std::string circleSizeText = "35";
    int spotsPercent = -1; // the spots drawn on the preview; -1 none
    int plateSliderValue = 827;

    // Project field, button and list.
    std::string projectText = "default";
    bool projectListVisible = false;
    std::vector<std::string> projectList;
    bool roundShape = false; // mn_invariable

    // Runs (owned by the run controller, read here).
    bool acquisitionRunning = false;
    int connectMode = 0;
};

// What every controller of the screen gets.
struct ScreenContext {
    std::string installFolder;
    device::Device& device;
    device::AppState& app;
    platform::Clock& clock;
    platform::Dialogs& dialogs;
    platform::ProcessStarter& processes;
    ScreenState& state;
    std::function<void()> changed; // the window mirrors the state

    void notify() const {
        if (changed) {
            changed();
        }
    }
    const std::string& address() const;
    bool serial() const;
};

// "Light[" + level + "]", the level in its shortest decimal form (5, 5.5).
std::string LightLabel(double level);

} // namespace nd::acquisition
