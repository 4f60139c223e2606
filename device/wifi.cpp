/*
 * Joins a wireless network through the platform's own command-line tool, and switches the
 * autoconnect setting that holds a network name.
 */
#include "device/wifi.h"

namespace nd::device {

platform::CommandLine WifiJoinCommand(const std::string& networkName) {
    platform::CommandLine line;
#ifdef _WIN32
    line.program = platform::SystemProgram("netsh.exe");
    // netsh takes name= as the saved profile and ssid= as the network, so the profile must be
    // named after its network.
    line.args = {"wlan", "connect", "name=" + networkName, "ssid=" + networkName};
#else
    line.program = "/usr/bin/nmcli";
    line.args = {"connection", "up", "id", networkName};
#endif
    line.style = platform::WindowStyle::Hidden;
    return line;
}

bool JoinWifi(platform::ProcessStarter& processes, const std::string& networkName) {
    return processes.start(WifiJoinCommand(networkName));
}

std::string AutoconnectSetting::caption() const {
    return on ? "Autoconnect " + networkName : "Autoconnect Network";
}

void ToggleAutoconnect(AutoconnectSetting& setting, platform::Dialogs& dialogs) {
    if (setting.on) {
        setting.on = false;
        return;
    }
    const auto answer =
        dialogs.input("Network to connect:", "Autoconnect before cycle", setting.networkName);
    // No answer or an empty one leaves the stored name alone, so the next prompt offers it again.
    if (answer && !answer->empty()) {
        setting.networkName = *answer;
        setting.on = true;
    } else {
        setting.on = false;
    }
}

} // namespace nd::device
