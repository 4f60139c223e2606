#pragma once
// The instrument side of a station move, without a screen: send the light, send the
// move command (3 attempts), then poll the position until two consecutive answers say
// the station is reached, at most 30 polls. The acquisition screen's MoveToStation
// wraps it with its button colours, panels and the preview; nemacli device move runs
// it as it is.
#include <string>

#include "device/device.h"

namespace nd::device {

class StationMoveHooks {
public:
    virtual ~StationMoveHooks() = default;
    virtual void showText(const std::string& /*text*/) {}
    // All three move commands failed; the screen shows "Error connecting to " + address.
    // The polling still runs afterwards.
    virtual void commandFailed() {}
    // Station 1 was requested ("homed").
    virtual void homeRequested() {}
    // The stop button; read at each poll, cleared before the polling starts.
    virtual bool stopRequested() { return false; }
    virtual void clearStopRequest() {}
    // The waiting animation, counter 0..8.
    virtual void drawIndicator(int /*counter*/) {}
};

struct StationMoveResult {
    bool commandSent = false; // one of the move commands succeeded
    bool stopped = false;     // ended by a stop request
    bool confirmed = false;   // two consecutive arrival answers
    int lastPosition = -1;    // last queryDevicePosition result
    int polls = 0;
};

// Station 1..8. The light level is sent first (x 15 serial, x 6 network).
StationMoveResult RunStationMove(Device& device, const std::string& address, int station,
                                 double lightLevel, StationMoveHooks& hooks);

} // namespace nd::device
