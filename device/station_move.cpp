/*
 * Drives the instrument to a station over the serial or the network link, chosen once from the
 * configured COM port and then used for light, move and query alike. The steps run in order, paced
 * by waits on the device's clock, while the hooks receive progress and supply the stop request. A
 * stop request returns at once; otherwise the result tells whether arrival was confirmed or the
 * polls ran out.
 */
#include "device/station_move.h"

#include "device/answers.h"
#include "device/commands.h"

namespace nd::device {

StationMoveResult RunStationMove(Device& device, const std::string& address, int station,
                                 double lightLevel, StationMoveHooks& hooks) {
    platform::Clock& clock = device.clock();
    const bool serial = device.app().link.comPort != 0;
    const std::string n = std::to_string(station);
    StationMoveResult result;

    if (serial) {
        device.sendDeviceCommand(address, BrightnessCommand(lightLevel));
    } else {
        device.setCameraControl(address, LampSetting(lightLevel));
    }
    clock.wait(500);

    std::string move;
    if (station == 1) {
        hooks.showText("Positioning to HOME Station #1");
        clock.wait(500);
        hooks.homeRequested();
        move = serial ? std::string(kCmdHome) : Setting(kVarStation, "Z");
    } else {
        hooks.showText("Positioning Station #" + n);
        clock.wait(500);
        move = serial ? StationCommand(station) : Setting(kVarStation, n);
    }
    // The first send that returns at least 1 ends the loop. The 2 s wait comes only before
    // attempts 2 and 3.
    for (int attempt = 1; attempt <= 3 && !result.commandSent; ++attempt) {
        if (attempt > 1) {
            clock.wait(2000);
        }
        result.commandSent = (serial ? device.sendDeviceCommand(address, move)
                                     : device.setCameraControl(address, move)) >= 1;
    }
    if (!result.commandSent) {
        hooks.commandFailed();
    }

    hooks.clearStopRequest();
    clock.wait(1000);
    // Station 1 is moved by the home command or "Z" but polled by its number, so the query cannot
    // reuse the move text.
    const std::string query = serial ? StationCommand(station) : Setting(kVarStation, n);
    int counter = 0;
    int confirmations = 0;
    for (int poll = 0; poll < 30; ++poll) {
        clock.wait(500);
        hooks.showText("Positioning Station #" + n);
        if (hooks.stopRequested()) {
            result.stopped = true;
            return result;
        }
        result.lastPosition = device.queryDevicePosition(address, query, station);
        ++result.polls;
        // Any other answer resets the count: arrived, other, arrived, arrived confirms on the
        // fourth poll.
        confirmations = result.lastPosition == kPositionArrived ? confirmations + 1 : 0;
        const bool done = confirmations >= 2;
        clock.wait(500);
        hooks.showText("- Positioning Station #" + n + " -");
        hooks.drawIndicator(counter);
        counter = counter >= 8 ? 0 : counter + 1;
        clock.pumpEvents();
        if (done) {
            result.confirmed = true;
            break;
        }
    }
    return result;
}

} // namespace nd::device
