#pragma once
// Process-wide connection state, set by the launcher and read by every device operation.
#include <cstdint>
#include <string>

namespace nd::device {

struct DeviceLink {
    // 0: network mode (camera HTTP); 1..15: serial port COMn through linkport;
    // -1: the last port search found nothing.
    std::int16_t comPort = 0;
    bool connected = false;
    // The address box text; in serial mode the placeholder "1.1.1.1".
    std::string deviceAddress;
};

// Settings of the whole program that screens share.
struct AppState {
    DeviceLink link;
    bool firstConnectDone = false;
    int lightLevel = 5;
    std::string fieldSeparator = ";";
    int imageWidth = 0;
    int imageHeight = 0;
};

} // namespace nd::device
