/*
 * Chooses the channel for the run's light and parking actions: serialLink() is asked on each call,
 * and the answer selects a command word or a camera setting. The result of the send is handed back
 * unchanged.
 */
#include "acquisition/run/run_ports.h"

#include "device/commands.h"

namespace nd::acquisition {

int RunDevice::setLight(double level, LightWord word) {
    if (serialLink()) {
        return sendDeviceCommand(word == LightWord::RunStart
                                     ? device::BrightnessCommandAtRunStart(level)
                                     : device::BrightnessCommand(level));
    }
    // `word` has no effect on this link; the setting depends on the level alone.
    return setCameraControl(device::LampSetting(level));
}

int RunDevice::setBlueLight(bool on) {
    return serialLink() ? sendDeviceCommand(device::BlueLightCommand(on))
                        : setCameraControl(device::BlueLightSetting(on));
}

int RunDevice::park() {
    return serialLink() ? sendDeviceCommand(device::kCmdStop)
                        : setCameraControl(device::StopSetting());
}

int RunDevice::endCapture() {
    // Sent without asking serialLink(), so a caller on the network link has to skip it.
    return sendDeviceCommand(device::kCmdHalt);
}

int RunDevice::keepAlive() {
    return sendDeviceCommand(device::kCmdTick);
}

} // namespace nd::acquisition
