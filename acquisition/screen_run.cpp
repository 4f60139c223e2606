/*
 * Connects the run to the acquisition screen: device calls are forwarded to the screen's device
 * and carousel, and the page fields are copied from the screen's state. The address and port are
 * read from the app's link settings at each call, so a changed link applies from the next command.
 */
#include "acquisition/screen_run.h"

#include "device/wifi.h"
#include "util/numbers.h"

namespace nd::acquisition {

const std::string& ScreenRunDevice::address() const {
    return screen_.device().app().link.deviceAddress;
}

bool ScreenRunDevice::serialLink() const {
    // Port 0 stands for the network link.
    return screen_.device().app().link.comPort != 0;
}

int ScreenRunDevice::sendDeviceCommand(const std::string& command) {
    return screen_.device().sendDeviceCommand(address(), command);
}

int ScreenRunDevice::setCameraControl(const std::string& setting) {
    return screen_.device().setCameraControl(address(), setting);
}

int ScreenRunDevice::checkDeviceStatus() {
    return screen_.device().checkDeviceStatus(address());
}

int ScreenRunDevice::connectDevice(int mode) {
    return screen_.device().connectDevice(mode, address(), screen_.state().lightLevel);
}

void ScreenRunDevice::moveToStation(int index) {
    // A move made during a run leaves the station buttons disabled and takes no preview.
    screen_.state().acquisitionRunning = true;
    // The flag must be set before this call for the move to count as part of a run, and it stays
    // set afterwards.
    screen_.carousel().moveToStation(index);
}

void ScreenRunDevice::joinWifi(const std::string& network) {
    device::JoinWifi(processes_, network);
}

void TakeScreenFields(AcquisitionScreen& screen, RunPage& page) {
    const ScreenState& s = screen.state();
    page.stations = s.stations;
    page.lightLevel = s.lightLevel;
    // The ten-second choice wins when both flags are set; `blueOn` counts only without it.
    page.blue = s.blue10s ? BlueMode::PreStimulus10s : s.blueOn ? BlueMode::On : BlueMode::Off;
    page.roundShape = s.roundShape;
    page.microbeam = s.microbeam;
    page.projectText = s.projectText;
    const auto& fields = screen.params().fields();
    page.xs = fields[training::xs];
    page.xe = fields[training::xe];
    page.ys = fields[training::ys];
    page.ye = fields[training::ye];
    page.mm = fields[training::mm];
    // Only this detector field is converted to a number here; the five above are passed on as the
    // panel holds them.
    page.maxTravel = util::LeadingNumber(fields[training::mt]);
    page.setup.chemotaxisOn = s.chemoOn;
    page.setup.hspotLayout = s.hspotLayout;
    page.setup.circleSizeText = s.circleSizeText;
}

} // namespace nd::acquisition
