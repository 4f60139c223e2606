/*
 * Moves the carousel between its eight stations and keeps the station list and the offset of
 * station 1. moveToStation() carries out a whole move in one call: it marks the button, leaves the
 * polling to device::RunStationMove with a MoveHooks object, then restores the buttons. stop()
 * raises stopRequested_, which the hooks let the move read and clear. Indexes here run from 0 to
 * 7, while the device and the list texts count stations from 1 to 8.
 */
#include "acquisition/carousel.h"

#include "device/commands.h"
#include "device/device.h"
#include "device/station_move.h"
#include "store/names.h"
#include "util/numbers.h"

namespace nd::acquisition {

namespace {

// Builds the text of a list entry, with n counted from 1: station 3 with the name Plate A becomes
// "[3] Plate A".
std::string Entry(int n, const std::string& name) {
    return "[" + std::to_string(n) + "] " + name;
}

// Lets the device's move report into the screen state. It holds only references and lives on the
// stack of moveToStation(), so it must not be kept beyond that call. stop_ refers to the
// controller's own flag, so a stop raised during the move is seen at the next stopRequested().
class MoveHooks : public device::StationMoveHooks {
public:
    MoveHooks(ScreenContext& ctx, bool& stopRequested) : ctx_(ctx), stop_(stopRequested) {}
    void showText(const std::string& text) override {
        ctx_.state.messageText = text;
        ctx_.notify();
    }
    void commandFailed() override { ctx_.dialogs.tell("Error connecting to " + ctx_.address()); }
    void homeRequested() override { ctx_.state.homed = true; }
    bool stopRequested() override { return stop_; }
    void clearStopRequest() override { stop_ = false; }
    void drawIndicator(int counter) override {
        ctx_.state.indicatorCounter = counter;
        ctx_.notify();
    }

private:
    ScreenContext& ctx_;
    bool& stop_;
};

} // namespace

// True covers a stopped move as well as one that ran to its end; false means nothing was started,
// also for an index outside 0 to 7. stationMoving guards against a second move, so each way out
// after the move has to clear it.
bool CarouselController::moveToStation(int index) {
    auto& s = ctx_.state;
    if (s.stationMoving || index < 0 || index > 7) {
        return false;
    }
    s.stationMoving = true;
    if (s.focusOn) {
        focus_.stop();
    }
    // The loop below whitens and disables all eight buttons, this one included, so its yellow
    // colour has to be set afterwards.
    auto& chosen = s.stationButtons[static_cast<std::size_t>(index)];
    for (auto& b : s.stationButtons) {
        b = StationButtonState{ButtonColour::White, false, false};
    }
    chosen.colour = ButtonColour::Yellow;
    chosen.bold = true;
    s.messageText.clear();
    s.messagesVisible = true;
    ctx_.notify();

    MoveHooks hooks(ctx_, stopRequested_);
    const auto result =
        device::RunStationMove(ctx_.device, ctx_.address(), index + 1, s.lightLevel, hooks);

    // -1 ends the waiting animation. With 0 or more, ComposePreview() returns only the dots and
    // leaves out the plate and the marks.
    s.indicatorCounter = -1;
    if (result.stopped) {
        s.messagesVisible = false;
        chosen = StationButtonState{ButtonColour::LightOrange, false, false};
        // Enabled after the chosen button is reset, because for index 0 both are the same button
        // and the reset would disable it again.
        s.stationButtons[0].enabled = true;
        s.stationMoving = false;
        ctx_.notify();
        return true;
    }
    // Arrived, or 30 polls without two confirmations: the same quiet end.
    s.preview = PreviewShown::Cleared;
    s.messagesCaption = "- Ready -";
    // The window is told here with the picture cleared, and again below with the picture back
    // under a new version number.
    ctx_.notify();
    s.preview = PreviewShown::Picture;
    ++s.previewVersion;
    s.messagesVisible = false;
    chosen = StationButtonState{ButtonColour::LightOrange, false, false};
    s.stationMoving = false;
    // During a run the buttons stay disabled and no preview is captured from here.
    if (s.acquisitionRunning) {
        ctx_.notify();
        return true;
    }
    s.stationButtons[0].enabled = true;
    // Stations 2 to 8 are released only once a move has requested homing; until then station 1 is
    // the only one enabled.
    if (s.homed) {
        for (std::size_t i = 1; i < 8; ++i) {
            s.stationButtons[i].enabled = true;
        }
    }
    ctx_.notify();
    ctx_.device.captureFrame(ctx_.address());
    return true;
}

// Takes the same command in two forms and sends the serial one when a COM port is set, otherwise
// the network one. A result below 1 is told to the operator but not returned, so the callers carry
// on after a failure.
void CarouselController::sendOrTell(const std::string& serialCommand,
                                    const std::string& networkSetting) {
    const int r = ctx_.serial() ? ctx_.device.sendDeviceCommand(ctx_.address(), serialCommand)
                                : ctx_.device.setCameraControl(ctx_.address(), networkSetting);
    if (r < 1) {
        ctx_.dialogs.tell("Error connecting to " + ctx_.address());
    }
}

void CarouselController::stop() {
    if (ctx_.dialogs.ask(kStopQuestion, platform::Buttons::OkCancel) != platform::Answer::Ok) {
        return;
    }
    // The flag goes up before the waits, so a move in progress can notice it first; the stop
    // command itself follows about 600 ms later.
    stopRequested_ = true;
    ctx_.clock.wait(100);
    ctx_.clock.pumpEvents();
    ctx_.clock.wait(500);
    sendOrTell(device::kCmdStop, device::StopSetting());
}

void CarouselController::setOffsetText(std::string text) {
    ctx_.state.offsetText = std::move(text);
    ctx_.notify();
}

void CarouselController::offsetLess() {
    const double v = util::LeadingNumber(ctx_.state.offsetText);
    // 12 steps down to 11, and 11 or anything lower gives 11.
    setOffsetText(util::FormatShortest(v > 11 ? v - 1 : 11, '.'));
}

void CarouselController::offsetMore() {
    const double v = util::LeadingNumber(ctx_.state.offsetText);
    // 198 steps up to 199, and a larger number typed by hand, such as 250, comes back to 199.
    setOffsetText(util::FormatShortest(v < 199 ? v + 1 : 199, '.'));
}

void CarouselController::offsetApply() {
    const double v = util::LeadingNumber(ctx_.state.offsetText);
    // Only values outside 11 to 199 are replaced: 5 becomes 11 and 300 becomes 199. Anything
    // between is sent as the field holds it.
    if (v < 11) {
        setOffsetText("11");
    } else if (v > 199) {
        setOffsetText("199");
    }
    const std::string offset = ctx_.state.offsetText;
    sendOrTell(device::OffsetCommand(offset), device::OffsetSetting(offset));
    ctx_.clock.wait(500);
    ctx_.clock.pumpEvents();
    // Calls up station 1, the one the offset belongs to. The loop below then takes five frames,
    // about a second apart, so the new position can be watched on the preview.
    sendOrTell(device::StationCommand(1), device::StationSetting(1));
    auto& s = ctx_.state;
    s.messageText.clear();
    s.messagesVisible = true;
    ctx_.notify();
    for (int i = 1; i <= 5; ++i) {
        ctx_.device.captureFrame(ctx_.address());
        ctx_.clock.wait(500);
        s.messageText = "Positioning Station #1.." + std::to_string(i);
        ctx_.notify();
        ctx_.clock.wait(500);
        ctx_.clock.pumpEvents();
    }
    s.messagesVisible = false;
    ctx_.notify();
}

void CarouselController::showOffsetButtons() {
    ctx_.state.offsetButtonsVisible = true;
    ctx_.notify();
}

void CarouselController::setAdvancedVisible(bool visible) {
    ctx_.state.stationAdvancedVisible = visible;
    ctx_.notify();
}

void CarouselController::loadStations(const std::string& folder) {
    ctx_.state.stations = store::LoadStations(folder);
    ctx_.notify();
}

util::Status CarouselController::saveStations(const std::string& folder) const {
    return store::SaveStations(folder, ctx_.state.stations);
}

void CarouselController::rename(int index) {
    if (index < 0 || index > 7) {
        return;
    }
    const int n = index + 1;
    auto& entry = ctx_.state.stations[static_cast<std::size_t>(index)];
    const auto answer =
        ctx_.dialogs.input("Enter Name for Station #" + std::to_string(n),
                           "Plate designation (maxlen=20)", store::StationNamePart(entry));
    // Cancel and an empty answer both keep the present name.
    if (!answer || answer->empty()) {
        return;
    }
    // Only the name part was offered for editing, and the number in brackets is rebuilt from the
    // index, so an entry keeps its station number whatever is typed.
    entry = Entry(n, store::Utf8Prefix(*answer, 20));
    ctx_.notify();
}

void CarouselController::disable(const std::vector<int>& selected) {
    if (selected.empty()) {
        return;
    }
    int disabled = 0;
    for (const auto& e : ctx_.state.stations) {
        disabled += store::IsStationDisabled(e) ? 1 : 0;
    }
    if (disabled >= 7) {
        ctx_.dialogs.tell(kCannotDisableAll);
        return;
    }
    for (int i : selected) {
        if (i >= 0 && i < 8) {
            ctx_.state.stations[static_cast<std::size_t>(i)] = Entry(i + 1, "<disabled>");
        }
    }
    ctx_.notify();
}

void CarouselController::enable(const std::vector<int>& selected) {
    for (int i : selected) {
        // Entries that are not disabled are passed over, so enabling a mixed selection keeps the
        // plate names already given.
        if (i >= 0 && i < 8 &&
            store::IsStationDisabled(ctx_.state.stations[static_cast<std::size_t>(i)])) {
            ctx_.state.stations[static_cast<std::size_t>(i)] = store::DefaultStationEntry(i + 1);
        }
    }
    ctx_.notify();
}

void CarouselController::allDisabled() {
    // Starts at index 1, so the entry of station 1 is left as it is.
    for (int i = 1; i < 8; ++i) {
        ctx_.state.stations[static_cast<std::size_t>(i)] = Entry(i + 1, "<disabled>");
    }
    ctx_.notify();
}

} // namespace nd::acquisition
