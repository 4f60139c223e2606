#pragma once
// The carousel on the acquisition screen: the station buttons and their move, the stop
// button, the station-1 offset, and the station list with its names and its menu.
#include <vector>

#include "acquisition/lights_focus.h"
#include "acquisition/run/run_fields.h"

namespace nd::acquisition {

inline constexpr const char* kStopQuestion = "Stop movement and cycle?";

class CarouselController {
public:
    CarouselController(ScreenContext& ctx, LightsController& lights, FocusController& focus)
        : ctx_(ctx), lights_(lights), focus_(focus) {}

    // A station button (index 0..7); also used by the runs. Returns false when a move is
    // already under way (the buttons are disabled then; a second move never overlaps).
    bool moveToStation(int index);
    // cmd_station_stop.
    void stop();

    // The station-1 offset: "-", "+" and "Apply".
    void offsetLess();
    void offsetMore();
    void offsetApply();
    void setOffsetText(std::string text);
    // "OFFSET Position #1" shows the -, + and Apply buttons; the menu entry "Config
    // Carousel  movement" and "Close" show and hide the frame.
    void showOffsetButtons();
    void setAdvancedVisible(bool visible);

    // The station list.
    void loadStations(const std::string& folder);
    util::Status saveStations(const std::string& folder) const;
    // A double click on entry index 0..7: asks for the plate name.
    void rename(int index);
    // The "Station_config" menu on the selected entries.
    void disable(const std::vector<int>& selected);
    void enable(const std::vector<int>& selected);
    void allDisabled();

private:
    void sendOrTell(const std::string& serialCommand, const std::string& networkSetting);
    ScreenContext& ctx_;
    LightsController& lights_;
    FocusController& focus_;
    bool stopRequested_ = false;
};

} // namespace nd::acquisition
