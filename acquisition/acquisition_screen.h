#pragma once
// The acquisition screen's logic without widgets: its state, the instrument operations
// with the screen's profile, and the controllers of the preview page (carousel, lights,
// focus, set-up, project, parameter fields, training). The window mirrors state() and
// forwards every press here; tests drive it directly.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/carousel.h"
#include "acquisition/lights_focus.h"
#include "acquisition/preview_scene.h"
#include "acquisition/project.h"
#include "acquisition/setup.h"
#include "device/device.h"
#include "device/device_view.h"
#include "training/session/parameter_panel.h"
#include "training/session/training_session.h"

namespace nd::acquisition {

inline constexpr const char* kStopAcquisitionQuestion = "Stop Acquisition?";

struct ScreenServices {
    platform::Clock& clock;
    platform::Dialogs& dialogs;
    platform::ProcessStarter& processes;
};

class AcquisitionScreen : public device::DeviceView {
public:
    AcquisitionScreen(std::string installFolder, device::AppState& app, ScreenServices services);
    ~AcquisitionScreen() override;

    // Screen start: the state of an opened screen, setup.dat, the training and the
    // stations. The window then runs autoload() once, 100 ms later.
    void start();
    // Timer_autoload: the first preview.
    void autoload();

    // "Next >": the parameters are saved, a training ends, the acquisition page shows.
    void nextPage();
    // lbl_back2: back to the preview page (a running acquisition is stopped first, after
    // a question). False when the operator answered No.
    bool backToPreviewPage();
    // lbl_back: focus ends; the window then closes and the launcher shows.
    void leaveScreen();

    // A click on the preview at picture coordinates.
    void previewClicked(double x, double y);
    // The overlays of the preview, from the current state.
    std::vector<overlay::Layer> previewOverlay() const;
    std::string previewFile() const;
    // The trails of the station being recorded, drawn over the preview picture; an
    // empty layer removes them.
    void setLiveTrails(overlay::Layer trails);

    ScreenState& state() { return state_; }
    const ScreenState& state() const { return state_; }
    device::Device& device() { return device_; }
    training::ParameterPanel& params() { return params_; }
    training::TrainingSession& training() { return training_; }
    LightsController& lights() { return lights_; }
    FocusController& focus() { return focus_; }
    CarouselController& carousel() { return carousel_; }
    SetupController& setup() { return setup_; }
    ProjectController& project() { return project_; }
    const std::string& installFolder() const { return installFolder_; }

    // After every change of what the screen shows.
    std::function<void()> onChanged;
    // The runs stop a running acquisition here (Back on the acquisition page).
    std::function<void()> onStopRun;

    // device::DeviceView
    void showStatus(const std::string& text) override;
    void showMessagesPanel(bool visible) override;
    void showPreview(const std::string& file) override;
    void hideRunPanels() override;
    void leavePickMode() override;
    bool microbeamSelected() override { return state_.microbeam; }
    void connected(int mode) override;
    void enablePreviewPanels() override;

private:
    void changed();

    std::string installFolder_;
    device::AppState& app_;
    ScreenServices services_;
    ScreenState state_;
    device::Device device_;
    ScreenContext ctx_;
    training::ParameterPanel params_;
    training::TrainingSession training_;
    LightsController lights_;
    FocusController focus_;
    CarouselController carousel_;
    SetupController setup_;
    ProjectController project_;
    overlay::Layer liveTrails_;
};

} // namespace nd::acquisition
