/*
 * Joins the controllers of the preview page to one shared ScreenState and serves as the view that
 * the device reports back to. The controllers write the state through ctx_, whose notify ends in
 * changed() and so in the window's onChanged; the device callbacks at the end write the same
 * state. start() resets that state before it loads the set-up, training and stations, so it comes
 * before any other use. nextPage() and leaveScreen() end a running focus mode first.
 */
#include "acquisition/acquisition_screen.h"

#include "store/run_files.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::acquisition {

// Members are built in the order the header declares them, so state_ and device_ exist before ctx_
// refers to them, and ctx_ before the controllers that keep it. The callbacks capture this, so the
// object must stay at one address.
AcquisitionScreen::AcquisitionScreen(std::string installFolder, device::AppState& app,
                                     ScreenServices services)
    : installFolder_(std::move(installFolder)), app_(app), services_(services),
      device_(device::DeviceServices{services.clock, services.processes, services.dialogs},
              installFolder_, app, device::DeviceProfile::AcquisitionScreen(), this),
      ctx_{installFolder_,
           device_,
           app,
           services.clock,
           services.dialogs,
           services.processes,
           state_,
           [this] { changed(); }},
      params_(installFolder_, services.dialogs),
      training_(installFolder_, params_, services.clock, services.dialogs, services.processes),
      lights_(ctx_), focus_(ctx_, lights_), carousel_(ctx_, lights_, focus_), setup_(ctx_, params_),
      project_(ctx_, params_, carousel_, setup_) {
    params_.onChanged = [this] { changed(); };
    params_.onWindowChanged = [this] { training_.redraw(); };
    // Whether focus is available follows from the training, so it is copied into the state before
    // the window is told.
    training_.onChanged = [this] {
        state_.focusEnabled = training_.view().focusEnabled;
        changed();
    };
}

AcquisitionScreen::~AcquisitionScreen() {
    // device_ holds this screen as its view and is destroyed only after this body, so the link is
    // cut while the screen is still whole.
    device_.setView(nullptr);
}

void AcquisitionScreen::changed() {
    if (onChanged) {
        onChanged();
    }
}

void AcquisitionScreen::start() {
    const auto config = store::ReadScreenConfig(installFolder_);
    // Assigning a fresh value keeps state_ in place, so the reference in ctx_ stays valid. The
    // project name must be set before loadStartupTraining(), which derives the project folder from
    // it.
    state_ = ScreenState{};
    state_.projectText = config.projectName;
    state_.lightLevel = config.lightLevel;
    state_.lightLabel = LightLabel(config.lightLevel);
    // The mode flag of the installation's setup.dat is not applied: the screen opens on
    // Tracking; only the chemotaxis state is restored.
    setup_.loadSetup(installFolder_);
    project_.loadStartupTraining();
    // Computed after the training is loaded, so that the slider matches the window just read.
    state_.plateSliderValue = PlateSliderValue(params_.window());
    changed();
}

void AcquisitionScreen::autoload() {
    device_.captureFrame(app_.link.deviceAddress);
}

void AcquisitionScreen::nextPage() {
    if (state_.focusOn) {
        focus_.stop();
    }
    training_.leavePreviewPage();
    state_.connectMode = 2;
    state_.previewPageShown = false;
    changed();
}

// Without a running acquisition the page changes at once. Otherwise any answer but Yes leaves the
// state untouched, and Yes calls onStopRun before the preview page is shown.
bool AcquisitionScreen::backToPreviewPage() {
    if (state_.acquisitionRunning) {
        if (services_.dialogs.ask(kStopAcquisitionQuestion, platform::Buttons::YesNo) !=
            platform::Answer::Yes) {
            return false;
        }
        if (onStopRun) {
            onStopRun();
        }
    }
    state_.previewPageShown = true;
    changed();
    return true;
}

void AcquisitionScreen::leaveScreen() {
    if (state_.focusOn) {
        focus_.stop();
    }
}

void AcquisitionScreen::previewClicked(double x, double y) {
    training_.click(x, y, state_.previewPageShown);
}

std::vector<overlay::Layer> AcquisitionScreen::previewOverlay() const {
    PreviewInputs in;
    in.shown = state_.preview;
    in.indicatorCounter = state_.indicatorCounter;
    in.window = params_.window();
    in.training = training_.overlay();
    in.silhouetteVisible = state_.silhouetteVisible;
    // The spots need both the assay switched on and a spot layout; -1 makes ComposePreview() leave
    // them out.
    in.spotsPercent = state_.chemoOn && state_.hspotLayout ? state_.spotsPercent : -1;
    in.trails = liveTrails_;
    return ComposePreview(in);
}

void AcquisitionScreen::setLiveTrails(overlay::Layer trails) {
    liveTrails_ = std::move(trails);
    changed();
}

std::string AcquisitionScreen::previewFile() const {
    return util::JoinPath(installFolder_, "preview.jpg");
}

void AcquisitionScreen::showStatus(const std::string& text) {
    state_.messageText = text;
    changed();
}

void AcquisitionScreen::showMessagesPanel(bool visible) {
    state_.messagesVisible = visible;
    changed();
}

void AcquisitionScreen::showPreview(const std::string& /*file*/) {
    state_.preview = PreviewShown::Picture;
    // Every picture has the same path, previewFile(), so this counter is what tells a new one from
    // the last.
    ++state_.previewVersion;
    // A fresh picture carries the plate overlay and, with the assay on, the spots.
    if (state_.chemoOn && state_.hspotLayout) {
        // Ties go to the even number: 42.5 becomes 42 and 43.5 becomes 44.
        state_.spotsPercent =
            static_cast<int>(util::RoundHalfEven(util::LeadingNumber(state_.circleSizeText)));
    }
    training_.redraw();
}

void AcquisitionScreen::hideRunPanels() {
    state_.previewPageShown = true;
    changed();
}

// Acts only when a training is past Idle, and then takes the same path as a press on Clear.
void AcquisitionScreen::leavePickMode() {
    if (training_.view().stage != training::TrainingStage::Idle) {
        training_.pressClear();
    }
}

void AcquisitionScreen::connected(int mode) {
    state_.connectMode = mode;
    changed();
}

void AcquisitionScreen::enablePreviewPanels() {
    state_.previewPageShown = true;
    state_.focusEnabled = training_.view().focusEnabled;
    changed();
}

} // namespace nd::acquisition
