#pragma once
// The run's device operations on top of the device component, for drivers without the
// acquisition screen's carousel controller (nemacli): the station move runs without
// button colours, the connect step without panels.
#include <functional>

#include "acquisition/run/run_ports.h"
#include "device/device.h"
#include "device/station_move.h"

namespace nd::acquisition {

class InstrumentRunDevice : public RunDevice {
public:
    // `lightLevel` is read at each move and connect (the page's current level).
    InstrumentRunDevice(device::Device& device, platform::ProcessStarter& processes,
                        std::function<double()> lightLevel,
                        device::StationMoveHooks* hooks = nullptr)
        : device_(device), processes_(processes), lightLevel_(std::move(lightLevel)),
          hooks_(hooks ? hooks : &noHooks_) {}

    bool serialLink() const override { return device_.app().link.comPort != 0; }
    int sendDeviceCommand(const std::string& command) override {
        return device_.sendDeviceCommand(address(), command);
    }
    int setCameraControl(const std::string& setting) override {
        return device_.setCameraControl(address(), setting);
    }
    int checkDeviceStatus() override { return device_.checkDeviceStatus(address()); }
    int connectDevice(int mode) override {
        return device_.connectDevice(mode, address(), lightLevel_());
    }
    void moveToStation(int index) override {
        device::RunStationMove(device_, address(), index + 1, lightLevel_(), *hooks_);
    }
    void joinWifi(const std::string& network) override;

private:
    const std::string& address() const { return device_.app().link.deviceAddress; }

    device::Device& device_;
    platform::ProcessStarter& processes_;
    std::function<double()> lightLevel_;
    device::StationMoveHooks noHooks_;
    device::StationMoveHooks* hooks_;
};

} // namespace nd::acquisition
