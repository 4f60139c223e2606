#pragma once
// The analysis set-up on the acquisition screen: the Tracking / Microbeam option, the
// chemotaxis menu with its set-up frame and spots, setup.dat, and the plate-size slider.
#include <utility>
#include <vector>

#include "acquisition/screen_state.h"
#include "training/session/parameter_panel.h"

namespace nd::acquisition {

// The outline of the three chemotaxis spots (left, right, origin) for the plate window
// and a circle size in percent, as the pixels set on the preview.
std::vector<std::pair<int, int>> SpotOutline(const training::PlateWindow& window, double percent);

// The plate window after the size slider moved to `value`: same centre, width value x
// 1.01 and height value x 0.99 (rounded); the edges may end in .5.
training::PlateWindow ResizedPlateWindow(const training::PlateWindow& window, double value);
// The slider position that matches a window (its width / 1.01, rounded).
int PlateSliderValue(const training::PlateWindow& window);

class SetupController {
public:
    SetupController(ScreenContext& ctx, training::ParameterPanel& params)
        : ctx_(ctx), params_(params) {}

    // Opt_acq clicked (or double-clicked): the mode, the silhouette frame, and a
    // reconnection with the camera set up for the mode and a fresh preview.
    void chooseMode(bool microbeam);

    // mn_chemo.
    void toggleChemotaxis();
    // cmd_chemoSetup.
    void toggleChemoFrame();
    // cmd_chemoapply.
    void applyChemoFrame();
    // A key pressed in txt_chemodiameter: the spots are drawn with the value the field
    // holds before the key takes effect.
    void circleSizeKey(const std::string& textBeforeKey);
    void setCircleSizeText(std::string text);
    // Line 2 of setup.dat: non-empty turns chemotaxis on.
    void parseChemoMenu(const std::string& text);

    void saveSetup(const std::string& folder) const;
    // LoadSetup: the chemotaxis state is applied; the mode flag is returned.
    bool loadSetup(const std::string& folder);

    // HScroll_plate moved (works once the device was connected: connect mode 1 or more).
    void plateSlider(int value);

private:
    ScreenContext& ctx_;
    training::ParameterPanel& params_;
};

} // namespace nd::acquisition
