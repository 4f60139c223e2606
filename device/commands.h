#pragma once
// What nemadesk says to the instrument: the serial command words that linkport carries
// and the camera's HTTP control variables. Every sender builds its text from here.
#include <string>

namespace nd::device {

// Serial command channel (through linkport).
inline constexpr const char* kCmdVersion = "VERSION";
inline constexpr const char* kCmdStatus = "STATUS";
inline constexpr const char* kCmdBrightness = "SET_led_brightness="; // + level x 15
// The run's start sends the brightness in capitals, as it always has; the instrument
// takes both spellings, and a serial log shows which sender spoke.
inline constexpr const char* kCmdBrightnessAtRunStart = "SET_LED_BRIGHTNESS=";
inline constexpr const char* kCmdStation = "COMMAND=P"; // + station 1..8
inline constexpr const char* kCmdHome = "COMMAND=Z";
inline constexpr const char* kCmdStop = "COMMAND=D";
inline constexpr const char* kCmdHalt = "STOP";        // ends a run's capture on the instrument
inline constexpr const char* kCmdOffset = "COMMAND=O"; // + offset 11..199
inline constexpr const char* kCmdBlueOn = "COMMAND=B1";
inline constexpr const char* kCmdBlueOff = "COMMAND=B0";
inline constexpr const char* kCmdTick = "COMMAND=T";
inline constexpr const char* kCmdShutdown = "SHUTDOWN";
inline constexpr const char* kCmdPreview = "PREVIEW";
inline constexpr const char* kCmdAuto = "AUTO="; // + frame count

// Camera HTTP interface.
inline constexpr const char* kPathControl = "/control?";
inline constexpr const char* kPathStatus = "/status";
inline constexpr const char* kPathCapture = "/capture";
inline constexpr const char* kVarFrameSize = "framesize";
inline constexpr const char* kVarExposure = "aec_value";
inline constexpr const char* kVarGain = "agc_gain";
inline constexpr const char* kVarQuality = "quality";
inline constexpr const char* kVarLamp = "lamp";
inline constexpr const char* kVarLensCorrection = "lenc";
inline constexpr const char* kVarPixelCorrection = "wpc";
inline constexpr const char* kVarStation = "station";
inline constexpr const char* kVarBlueLight = "autolamp";
inline constexpr const char* kValStop = "D";   // station value of kCmdStop
inline constexpr const char* kValOffset = "O"; // station value prefix of kCmdOffset

inline constexpr int kFrameSize1600 = 13; // 1600 x 1200, tracking
inline constexpr int kFrameSize1024 = 10; // 1024 x 768, microbeam

// Results of queryDevicePosition besides a plain position.
inline constexpr int kPositionArrived = 10000;
inline constexpr int kPositionUnreadable = 9999;
inline constexpr int kPositionNoAnswer = -1;

// "var=" + name + "&val=" + value.
std::string Setting(const std::string& name, const std::string& value);
std::string Setting(const std::string& name, long long value);
// Whether a text typed by a person is one such setting and nothing else (no blank, no
// second part of an address).
bool IsSetting(const std::string& text);
// "SET_led_brightness=" + integer part of level x 15.
std::string BrightnessCommand(double lightLevel);
// The same in the run start's spelling, "SET_LED_BRIGHTNESS=".
std::string BrightnessCommandAtRunStart(double lightLevel);
// "var=lamp&val=" + integer part of level x 6.
std::string LampSetting(double lightLevel);
// The serial move / position query for a station: "COMMAND=P" + n.
std::string StationCommand(int station);
// The camera's move to a station: "var=station&val=" + n.
std::string StationSetting(int station);
// The carousel's return to its rest: "var=station&val=D".
std::string StopSetting();
// The carousel's offset: "COMMAND=O" + offset / "var=station&val=O" + offset.
std::string OffsetCommand(const std::string& offset);
std::string OffsetSetting(const std::string& offset);
// The blue light: "COMMAND=B1" / "COMMAND=B0" and "var=autolamp&val=1" / "...0".
std::string BlueLightCommand(bool on);
std::string BlueLightSetting(bool on);
// The instrument's own timed capture of a run: "AUTO=" + frame count.
std::string AutoCaptureCommand(long long frames);
// "http://" + address + path.
std::string CameraUrl(const std::string& address, const std::string& path);
std::string ControlUrl(const std::string& address, const std::string& setting);

} // namespace nd::device
