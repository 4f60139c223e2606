/*
 * Joins the run's Wi-Fi network through the process starter it holds.
 */
#include "acquisition/run/instrument_run_device.h"

#include "device/wifi.h"

namespace nd::acquisition {

void InstrumentRunDevice::joinWifi(const std::string& network) {
    device::JoinWifi(processes_, network);
}

} // namespace nd::acquisition
