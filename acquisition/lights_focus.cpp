/*
 * Keeps the infrared level, the blue-light choice and the timed focus mode as fields of the shared
 * ScreenState. A new level is only marked with lightChanged; the next focus tick sends it, or
 * refreshPreview() does outside focus mode. press() starts focus and arms the timer, tick()
 * disarms it, takes a frame and arms it again, and stop() ends the cycle. Focus can end during a
 * wait or a capture, so focusOn is tested again after them.
 */
#include "acquisition/lights_focus.h"

#include "device/commands.h"
#include "device/device.h"
#include "util/numbers.h"

namespace nd::acquisition {

std::string LightLabel(double level) {
    return "Light[" + util::FormatShortest(level, '.') + "]";
}

const std::string& ScreenContext::address() const {
    return app.link.deviceAddress;
}

// Port 0 means the device is reached over the network; the senders choose the form of their
// command by this test.
bool ScreenContext::serial() const {
    return app.link.comPort != 0;
}

void LightsController::setLevel(double level) {
    ctx_.state.lightLevel = level;
    ctx_.state.lightLabel = LightLabel(level);
    ctx_.state.lightChanged = true;
    ctx_.notify();
}

void LightsController::less() {
    // The test comes before the step, so 0.5 still goes down to 0 and 0 stays.
    if (ctx_.state.lightLevel <= 0) {
        return;
    }
    setLevel(ctx_.state.lightLevel - 0.5);
    // A press takes about a second in all. Events are handled halfway, so a focus tick can send
    // the new level in the meantime.
    ctx_.clock.wait(500);
    ctx_.clock.pumpEvents();
    ctx_.clock.wait(500);
}

void LightsController::more() {
    if (ctx_.state.lightLevel >= 16) {
        return;
    }
    setLevel(ctx_.state.lightLevel + 0.5);
    ctx_.clock.wait(500);
    ctx_.clock.pumpEvents();
    ctx_.clock.wait(500);
}

void LightsController::resetDefault() {
    setLevel(5);
}

// Leaves lightChanged as it is; tick() clears it after the call.
int LightsController::sendLevel() {
    const double level = ctx_.state.lightLevel;
    if (ctx_.serial()) {
        return ctx_.device.sendDeviceCommand(ctx_.address(), device::BrightnessCommand(level));
    }
    return ctx_.device.setCameraControl(ctx_.address(), device::LampSetting(level));
}

// Changes only the state, as lightOn() does; lightOff() is the one choice that also sends a
// command at once. blueOn and blue10s exclude each other, so all three methods write both.
void LightsController::preStimulus10s() {
    ctx_.state.blue10s = true;
    ctx_.state.blueOn = false;
    ctx_.state.blueCaption = "BlueLight[10s]";
    ctx_.notify();
}

void LightsController::lightOn() {
    ctx_.state.blueOn = true;
    ctx_.state.blue10s = false;
    ctx_.state.blueCaption = "BlueLight[ON]";
    ctx_.notify();
}

void LightsController::lightOff() {
    ctx_.state.blueOn = false;
    ctx_.state.blue10s = false;
    ctx_.state.blueCaption = "BlueLight[OFF]";
    ctx_.notify();
    if (ctx_.serial()) {
        ctx_.device.sendDeviceCommand(ctx_.address(), device::BlueLightCommand(false));
    } else {
        ctx_.device.setCameraControl(ctx_.address(), device::BlueLightSetting(false));
    }
}

void FocusController::press() {
    auto& s = ctx_.state;
    if (s.focusOn) {
        stop();
        return;
    }
    s.focusSecondsLeft = kFocusSeconds;
    // Set before the status request, so that a second press during the wait goes to stop() and the
    // test after the wait sees it.
    s.focusOn = true;
    s.lightChanged = false;
    s.lightPanelVisible = true;
    s.lightLabel = LightLabel(s.lightLevel);
    s.focusCaption = "Stop Focus [30s]";
    ctx_.notify();
    const int status = ctx_.device.checkDeviceStatus(ctx_.address());
    ctx_.clock.wait(500);
    if (!s.focusOn) {
        return; // stopped while the status was asked
    }
    if (status < 1) {
        s.messageText = kFocusConnectionError;
        ctx_.notify();
        ctx_.dialogs.tell(kFocusConnectionErrorBox);
        return;
    }
    // Makes the first tick send the level even if the operator has not changed it.
    s.lightChanged = true;
    // Taken after the status request and the wait, so that their delay does not use up focus time.
    s.focusStartMs = ctx_.clock.nowMs();
    s.focusTimerIntervalMs = ctx_.serial() ? 500 : 250;
    s.focusTimerRunning = true;
    ctx_.notify();
}

void FocusController::stop() {
    auto& s = ctx_.state;
    s.focusSecondsLeft = 0;
    s.focusTimerRunning = false;
    s.focusOn = false;
    s.lightPanelVisible = false;
    s.focusCaption = "FOCUS";
    ctx_.notify();
}

void FocusController::tick() {
    auto& s = ctx_.state;
    // Armed again only at the end of a full tick, so a slow capture does not overlap with the next
    // tick.
    s.focusTimerRunning = false;
    if (!s.focusOn) {
        ctx_.notify();
        return;
    }
    // Seconds since the start on a clock of whole seconds: the second in which focus
    // started counts, so the first tick shows 29 and the mode ends after 30 seconds.
    const long long elapsed = (ctx_.clock.nowMs() - s.focusStartMs + 999) / 1000;
    // Elapsed time is rounded up: 250 ms counts as 1 and leaves 29, 1001 ms counts as 2 and leaves
    // 28.
    s.focusSecondsLeft = static_cast<int>(kFocusSeconds - elapsed);
    if (s.focusSecondsLeft < 1) {
        stop();
        return;
    }
    ctx_.device.captureFrame(ctx_.address());
    if (!s.focusOn) {
        return; // ended while the frame came in
    }
    if (s.lightChanged) {
        // Sent after the frame was taken, so a new level shows in the next tick's picture.
        lights_.sendLevel();
        s.lightChanged = false;
        ctx_.clock.wait(100);
        if (!s.focusOn) {
            return;
        }
    }
    s.focusCaption = "STOP FOCUS [" + std::to_string(s.focusSecondsLeft) + "s]";
    s.lightPanelVisible = true;
    s.focusTimerRunning = true;
    ctx_.notify();
}

void FocusController::refreshPreview() {
    // In focus mode the ticks send the level. Outside it, the level goes out here, with a short
    // wait before the frame is taken.
    if (!ctx_.state.focusOn) {
        lights_.sendLevel();
        ctx_.clock.wait(300);
    }
    ctx_.device.captureFrame(ctx_.address());
}

} // namespace nd::acquisition
