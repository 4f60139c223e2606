#pragma once
// The detection parameter fields as a screen shows them: their texts, the "..." panel
// for manual editing, the buttons that move the plate window, the plate-size check and
// the saving of training.dat. No widget code: the acquisition screen and the results
// workbench each embed a panel that mirrors one of these.
#include <functional>
#include <string>

#include "platform/services.h"
#include "training/detection_params.h"

namespace nd::training {

class ParameterPanel {
public:
    // `folder` holds training.dat and training.def (the installation folder).
    ParameterPanel(std::string folder, platform::Dialogs& dialogs);

    const DetectionParams& fields() const { return fields_; }
    const std::string& text(int key) const { return fields_[key]; }
    // A field typed by the operator, or set by a controller.
    void setText(int key, std::string text);
    // Several fields at once (one change notice).
    void setTexts(const DetectionParams& texts);

    // Reads folder/training.dat into the fields. Without the file the defaults are
    // applied and saved at once (the caller then saves config.dat: CreatedDefaults);
    // a read error is told to the operator and leaves the fields as far as filled.
    LoadOutcome load();
    // Writes keys 1-18 to training.dat and copies it over training.def. A failure is told
    // to the operator, naming the file.
    bool save();

    // The four buttons that move the plate window by 5 pixels.
    void nudge(Nudge direction);
    // The plate-size field lost focus: outside 10-60 it is announced and set to 35.
    void plateSizeLostFocus();
    // The "..." button.
    void toggleManualPanel();
    bool manualPanelVisible() const { return manualPanelVisible_; }

    PlateWindow window() const;
    double boxSize() const;

    // After any change of the fields or of the panel.
    std::function<void()> onChanged;
    // After a change of the plate window (the preview is redrawn).
    std::function<void()> onWindowChanged;

    const std::string& folder() const { return folder_; }

private:
    void changed(bool window);

    std::string folder_;
    platform::Dialogs& dialogs_;
    DetectionParams fields_ = InitialFieldTexts();
    bool manualPanelVisible_ = false;
};

} // namespace nd::training
