#pragma once
// The infrared light level, the blue-light choice, the 30-second focus mode and the
// preview refresh of the acquisition screen.
#include "acquisition/screen_state.h"

namespace nd::acquisition {

class LightsController {
public:
    explicit LightsController(ScreenContext& ctx) : ctx_(ctx) {}

    void less();         // cmd_light_less: -0.5 while above 0
    void more();         // cmd_light_more: +0.5 while below 16
    void resetDefault(); // cmd_light_auto: 5
    // Sends the level: "SET_led_brightness=" + int(level x 15) / "var=lamp&val=" +
    // int(level x 6). 1 or -1.
    int sendLevel();

    // The "Blue light:" menu.
    void preStimulus10s();
    void lightOn();
    void lightOff();

private:
    void setLevel(double level);
    ScreenContext& ctx_;
};

class FocusController {
public:
    FocusController(ScreenContext& ctx, LightsController& lights) : ctx_(ctx), lights_(lights) {}

    // cmd_focus: starts focus mode, or ends it when it runs.
    void press();
    // StopFocus.
    void stop();
    // Timer_focus.
    void tick();
    // A click on the label "IP": the light (outside focus mode) and a fresh preview.
    void refreshPreview();

private:
    ScreenContext& ctx_;
    LightsController& lights_;
};

inline constexpr const char* kFocusConnectionError = "IP Connection ERROR";
inline constexpr const char* kFocusConnectionErrorBox =
    "IP Connection ERROR!. check if device is ON, and IP";
inline constexpr int kFocusSeconds = 30;

} // namespace nd::acquisition
