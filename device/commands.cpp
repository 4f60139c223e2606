#include "device/commands.h"

#include <cmath>

namespace nd::device {

namespace {
// The integer part of a non-negative product, as the instrument expects it.
long long IntegerPart(double value) {
    return static_cast<long long>(std::floor(value));
}
} // namespace

std::string Setting(const std::string& name, const std::string& value) {
    return "var=" + name + "&val=" + value;
}

std::string Setting(const std::string& name, long long value) {
    return Setting(name, std::to_string(value));
}

std::string BrightnessCommand(double lightLevel) {
    return kCmdBrightness + std::to_string(IntegerPart(lightLevel * 15));
}

std::string LampSetting(double lightLevel) {
    return Setting(kVarLamp, IntegerPart(lightLevel * 6));
}

std::string StationCommand(int station) {
    return kCmdStation + std::to_string(station);
}

std::string CameraUrl(const std::string& address, const std::string& path) {
    return "http://" + address + path;
}

std::string ControlUrl(const std::string& address, const std::string& setting) {
    return CameraUrl(address, std::string(kPathControl) + setting);
}

} // namespace nd::device
