#pragma once
// Re-joining the instrument's wireless network before acquisitions and cycles.
#include <string>

#include "platform/services.h"

namespace nd::device {

// The instrument's own network, the name offered first.
inline constexpr const char* kDefaultNetworkName = "RUVARi8";

// The join command as an argument list: Windows "netsh.exe wlan connect name=N ssid=N",
// elsewhere "nmcli connection up id N". The name is one argument, never shell text.
platform::CommandLine WifiJoinCommand(const std::string& networkName);
// Starts the join and returns at once (its result is not checked).
bool JoinWifi(platform::ProcessStarter& processes, const std::string& networkName);

// The "autoconnect WiFi Network" setting and its menu entry.
struct AutoconnectSetting {
    bool on = true;
    std::string networkName = kDefaultNetworkName;
    std::string caption() const; // "Autoconnect " + name, or "Autoconnect Network"
    bool checked() const { return on; }
};
// The menu handler: switches off, or asks for the network name and switches on.
void ToggleAutoconnect(AutoconnectSetting& setting, platform::Dialogs& dialogs);

} // namespace nd::device
