/*
 * Builds the texts sent to the instrument, either as serial command words or as settings for the
 * camera's HTTP control path. Each function only joins constants from the header with its
 * arguments and sends nothing. Settings share one var/val form, which ControlUrl turns into a full
 * address.
 */
#include "device/commands.h"

#include <cmath>

namespace nd::device {

namespace {
// The integer part of a product, as the instrument expects it.
long long IntegerPart(double value) {
    // Cuts toward zero and does not round: level 2.5 gives 37 for brightness (37.5) and 15 for the
    // lamp.
    return static_cast<long long>(std::trunc(value));
}
} // namespace

bool IsSetting(const std::string& text) {
    // rfind with start 0 tests only the beginning of the text, so "var=" further in does not
    // count.
    return text.rfind("var=", 0) == 0 && text.find("&val=") != std::string::npos &&
           text.find_first_of(" \t\r\n#/?") == std::string::npos;
}

std::string Setting(const std::string& name, const std::string& value) {
    return "var=" + name + "&val=" + value;
}

// Int arguments, such as a station number, widen to this overload; text values such as "D" take
// the other.
std::string Setting(const std::string& name, long long value) {
    return Setting(name, std::to_string(value));
}

std::string BrightnessCommand(double lightLevel) {
    return kCmdBrightness + std::to_string(IntegerPart(lightLevel * 15));
}

std::string BrightnessCommandAtRunStart(double lightLevel) {
    return kCmdBrightnessAtRunStart + std::to_string(IntegerPart(lightLevel * 15));
}

std::string LampSetting(double lightLevel) {
    return Setting(kVarLamp, IntegerPart(lightLevel * 6));
}

std::string StationCommand(int station) {
    return kCmdStation + std::to_string(station);
}

std::string StationSetting(int station) {
    return Setting(kVarStation, station);
}

std::string StopSetting() {
    return Setting(kVarStation, kValStop);
}

std::string OffsetCommand(const std::string& offset) {
    return kCmdOffset + offset;
}

std::string OffsetSetting(const std::string& offset) {
    // Moves, stop and offset share the station variable, and the value tells them apart: 3, D or
    // O25.
    return Setting(kVarStation, kValOffset + offset);
}

std::string BlueLightCommand(bool on) {
    return on ? kCmdBlueOn : kCmdBlueOff;
}

std::string BlueLightSetting(bool on) {
    return Setting(kVarBlueLight, on ? 1 : 0);
}

std::string AutoCaptureCommand(long long frames) {
    return kCmdAuto + std::to_string(frames);
}

std::string CameraUrl(const std::string& address, const std::string& path) {
    return "http://" + address + path;
}

std::string ControlUrl(const std::string& address, const std::string& setting) {
    return CameraUrl(address, std::string(kPathControl) + setting);
}

} // namespace nd::device
