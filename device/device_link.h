#pragma once
// Process-wide connection state, set by the launcher and read by every device operation.
#include <cstdint>
#include <string>

namespace nd::device {

struct DeviceLink {
    // 0: network mode (camera HTTP); 1..15: serial port COMn through linkport;
    // -1: the last port search found nothing.
    std::int16_t ComPort = 0;
    bool Connected = false;
    // The address box text; in serial mode the placeholder "1.1.1.1".
    std::string DeviceAddress;
};

// Settings of the whole program that screens share.
struct AppState {
    DeviceLink link;
    bool FirstConnectDone = false;
    int LightLevel = 5;
    std::string FieldSeparator = ";";
    int ImageWidth = 0;
    int ImageHeight = 0;
};

} // namespace nd::device
