#pragma once
// The run controller on the acquisition screen: the device operations go through the
// screen's own carousel (button colours, the Messages panel) and device component, and
// the page fields the run reads are taken from the screen's state before each action.
#include "acquisition/acquisition_screen.h"
#include "acquisition/run/run_controller.h"

namespace nd::acquisition {

class ScreenRunDevice : public RunDevice {
public:
    ScreenRunDevice(AcquisitionScreen& screen, platform::ProcessStarter& processes)
        : screen_(screen), processes_(processes) {}
    bool serialLink() const override;
    int sendDeviceCommand(const std::string& command) override;
    int setCameraControl(const std::string& setting) override;
    int checkDeviceStatus() override;
    int connectDevice(int mode) override;
    void moveToStation(int index) override;
    void joinWifi(const std::string& network) override;

private:
    const std::string& address() const;
    AcquisitionScreen& screen_;
    platform::ProcessStarter& processes_;
};

// Copies what the preview page holds (stations, light, blue light, mode, detector
// fields, project, chemotaxis) into the run's page fields.
void TakeScreenFields(AcquisitionScreen& screen, RunPage& page);

} // namespace nd::acquisition
