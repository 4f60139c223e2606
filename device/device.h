#pragma once
// The instrument operations: one component for the launcher, the acquisition screen,
// the workbench's network-only uses and nemacli. Each operation picks its transport by
// `comPort` (0: the camera's HTTP interface; 1..15: the serial port through linkport).
// Waits go through the injected clock and let window events run, so they are
// re-entry points: callers check their state again after every call.
#include <string>

#include "device/device_link.h"
#include "device/device_view.h"
#include "device/http_client.h"
#include "device/port_table.h"
#include "platform/services.h"

namespace nd::device {

// Where the launcher's and the acquisition screen's copies of the operations differ.
struct DeviceProfile {
    // configureCamera's network tables: the launcher's 8-setting table (exposure 1100,
    // gain 1 then 0) or the acquisition screen's 7-setting one (exposure 1200, gain 0).
    bool launcherSetupTable = true;
    int exposure = 1100;
    // The wait after "Setting OK...".
    int setupClosingWaitMs = 100;
    // Serial checkDeviceStatus: the launcher answers 1 without asking; the acquisition
    // screen sends STATUS.
    bool serialStatusAsksInstrument = false;
    // Serial setCameraControl sends nothing; the acquisition screen's copy waits first.
    int serialControlWaitMs = 0;

    static DeviceProfile Launcher();
    static DeviceProfile AcquisitionScreen();
};

struct DeviceServices {
    platform::Clock& clock;
    platform::ProcessStarter& processes;
    platform::Dialogs& dialogs;
};

class Device {
public:
    // `app` holds the link (comPort, address) and receives the frame size.
    Device(DeviceServices services, std::string installFolder, AppState& app, DeviceProfile profile,
           DeviceView* view = nullptr);

    void setView(DeviceView* view) { view_ = view ? view : &nullView_; }
    void setHttpTimeoutMs(int ms) { http_ = HttpClient(ms); }

    // ---- serial command channel (linkport) ----
    // 1 or -1. `address` is accepted and ignored. `answer`, when given, receives the
    // answer line (empty when none came).
    int sendDeviceCommand(const std::string& address, const std::string& command,
                          std::string* answer = nullptr);
    // 10000 arrived, 9999 unreadable, -1 no answer, else the position. comPort 0 asks
    // the camera with the setting text (var=station&val=n), else linkport with the
    // command (COMMAND=Pn).
    int queryDevicePosition(const std::string& address, const std::string& commandOrSetting,
                            int station);
    // One frame through linkport into `localFile` (the installation folder's
    // preview.jpg, where linkport writes it); `sourceUrl` is ignored.
    bool downloadSerialFile(const std::string& sourceUrl, const std::string& localFile);

    // ---- camera HTTP ----
    // The request runs beside the caller while window events keep running, so a slow
    // camera does not freeze the screen (a re-entry point like a wait).
    std::string httpGetText(const std::string& url);
    bool downloadFile(const std::string& sourceUrl, const std::string& localFile);
    // 1 or -1; a setting is "var=name&val=value".
    int setCameraControl(const std::string& address, const std::string& setting);
    int checkDeviceStatus(const std::string& address);
    // Fetches a frame into the installation folder's preview.jpg and hands it to the
    // view; on failure the message "ERROR " + URL. 1 or -1.
    int captureFrame(const std::string& address);
    // Mode 0 (1600 x 1200), 1 (1024 x 768) or 10 (light only). 1 or -1.
    int configureCamera(const std::string& address, int mode, double lightLevel);
    // The acquisition screen's connect step, mode 1 (assay chosen) or 3 (cycle start):
    // status with retries, camera set-up, first preview. 1 when connected, else -1.
    int connectDevice(int mode, const std::string& address, double lightLevel);

    // ---- port search and shutdown ----
    // COM1..COM15 in turn; the first port that answers VERSION. Sets comPort to it (or
    // -1) and returns it. Status texts go to the view.
    int probeSerialPorts();
    // Sends SHUTDOWN ("1.1.1.1" as address); 1 or -1. The question and the countdown
    // belong to the screen (see ShutdownCountdown).
    int shutdownDevice();

    PortTable& ports() { return ports_; }
    const std::string& installFolder() const { return installFolder_; }
    std::string previewFile() const;
    AppState& app() { return app_; }
    platform::Clock& clock() { return services_.clock; }
    platform::Dialogs& dialogs() { return services_.dialogs; }
    const DeviceProfile& profile() const { return profile_; }

    // The linkport command line for a command (program by absolute path; "-f" + the
    // answer file as one argument when given).
    platform::CommandLine linkportCommand(const std::string& command,
                                          const std::string& answerFile) const;

private:
    bool waitForFile(const std::string& path);
    // Starts linkport for a command and waits for its answer file: the file's path, or
    // empty when no name was usable, linkport did not start or nothing came in 2 s.
    std::string exchange(const std::string& command);
    bool serial() const { return app_.link.comPort != 0; }

    DeviceServices services_;
    std::string installFolder_;
    AppState& app_;
    DeviceProfile profile_;
    NullDeviceView nullView_;
    DeviceView* view_;
    HttpClient http_;
    PortTable ports_;
};

// The texts of the shutdown countdown after SHUTDOWN was accepted: "...15s" first, then
// rounds from (rounds - 1) down to 0 s, one per second; then the closing line.
// The launcher counts 20 rounds, the acquisition screen 15.
void ShutdownCountdown(platform::Clock& clock, DeviceView& view, int rounds);
inline constexpr const char* kShutdownDoneText = "RUVARi8 is now ready to be unplugged.";

} // namespace nd::device
