/*
 * Holds the parameter texts and passes edits, loads and nudges through changed(), which tells the
 * listeners. Numbers are parsed from the texts on demand, so the texts are the single state that
 * window() and boxSize() read.
 */
#include "training/session/parameter_panel.h"

#include "util/numbers.h"

namespace nd::training {

ParameterPanel::ParameterPanel(std::string folder, platform::Dialogs& dialogs)
    : folder_(std::move(folder)), dialogs_(dialogs) {}

// The general notice goes out first, so a window listener runs after onChanged has finished.
// Either callback may be unset.
void ParameterPanel::changed(bool window) {
    if (onChanged) {
        onChanged();
    }
    if (window && onWindowChanged) {
        onWindowChanged();
    }
}

void ParameterPanel::setText(int key, std::string text) {
    if (fields_[key] == text) {
        return;
    }
    fields_[key] = std::move(text);
    // Keys up to ye count as plate window fields and also send the window notice.
    changed(key <= ye);
}

void ParameterPanel::setTexts(const DetectionParams& texts) {
    fields_ = texts;
    changed(true);
}

LoadOutcome ParameterPanel::load() {
    auto outcome = LoadDetectionParams(folder_, fields_);
    // Listeners are told before the error dialog, so the screen already shows what was read. A
    // read error then returns Loaded, which leaves CreatedDefaults to mean a successful creation.
    changed(true);
    if (!outcome) {
        dialogs_.tell(kReadError);
        return LoadOutcome::Loaded;
    }
    return *outcome;
}

bool ParameterPanel::save() {
    if (auto s = SaveDetectionParams(folder_, fields_); !s) {
        dialogs_.tell(s.error());
        return false;
    }
    return true;
}

void ParameterPanel::nudge(Nudge direction) {
    NudgeWindow(fields_, direction);
    changed(true);
}

void ParameterPanel::plateSizeLostFocus() {
    if (!PlateSizeInRange(fields_.number(mm))) {
        dialogs_.tell(kPlateSizeMessage);
        fields_[mm] = "35";
        changed(false);
    }
}

void ParameterPanel::toggleManualPanel() {
    manualPanelVisible_ = !manualPanelVisible_;
    changed(false);
}

PlateWindow ParameterPanel::window() const {
    return PlateWindow{fields_.number(xs), fields_.number(xe), fields_.number(ys),
                       fields_.number(ye)};
}

double ParameterPanel::boxSize() const {
    return fields_.number(bs);
}

} // namespace nd::training
