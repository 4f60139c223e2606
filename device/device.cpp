/*
 * Talks to the instrument over one of two channels, chosen by serial(): the linkport program,
 * started once per command and answering through a file, or the camera's HTTP interface. Serial
 * commands that expect a text answer go through exchange, which picks the answer file, starts
 * linkport and polls for the file. HTTP requests run on a worker thread while window events are
 * pumped. connectDevice ties these together: status check with retries, configureCamera, then a
 * first picture in one mode. The serial path reads its port from app_.link.comPort, which
 * probeSerialPorts fills in, so that number has to be right before a command is sent.
 */
#include "device/device.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>
#include <vector>

#include "device/answers.h"
#include "device/commands.h"
#include "util/log.h"
#include "util/paths.h"

namespace nd::device {

namespace fs = std::filesystem;

namespace {
constexpr int kPollWaits = 20; // 20 x 100 ms for an answer of linkport
constexpr int kPollStepMs = 100;

// The error_code overload reports a failed lookup as false instead of throwing a filesystem error,
// so polling just goes on.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(util::PathFromUtf8(path), ec);
}
} // namespace

DeviceProfile DeviceProfile::Launcher() {
    return DeviceProfile{};
}

// Differs from the launcher in what configureCamera sends and how long it waits at the end. Over
// serial, checkDeviceStatus really sends STATUS, and setCameraControl waits 500 ms although it
// sends nothing.
DeviceProfile DeviceProfile::AcquisitionScreen() {
    DeviceProfile p;
    p.launcherSetupTable = false;
    p.exposure = 1200;
    p.setupClosingWaitMs = 250;
    p.serialStatusAsksInstrument = true;
    p.serialControlWaitMs = 500;
    return p;
}

// A null view is replaced by nullView_, so the methods use view_ without testing it. ports_ is
// built from the trimmed installFolder_, so that member must stay declared before ports_.
Device::Device(DeviceServices services, std::string installFolder, AppState& app,
               DeviceProfile profile, DeviceView* view)
    : services_(services), installFolder_(util::TrimTrailingSeparators(installFolder)), app_(app),
      profile_(profile), view_(view ? view : &nullView_), ports_(installFolder_) {}

// The name has to match the one linkport writes into its working folder, because
// downloadSerialFile waits for exactly this path.
std::string Device::previewFile() const {
    return util::JoinPath(installFolder_, "preview.jpg");
}

// With port 3, STATUS gives the arguments "COM3", "STATUS" and "-f" joined directly to the answer
// path. An empty answerFile leaves out the last one, as for PREVIEW, whose result is the picture.
platform::CommandLine Device::linkportCommand(const std::string& command,
                                              const std::string& answerFile) const {
    platform::CommandLine line;
    line.program = util::JoinPath(installFolder_, platform::ExecutableName("linkport"));
    line.args = {"COM" + std::to_string(app_.link.comPort), command};
    if (!answerFile.empty()) {
        line.args.push_back("-f" + answerFile);
    }
    // linkport writes preview.jpg into its working folder.
    line.workingFolder = installFolder_;
    line.style = platform::WindowStyle::Hidden;
    line.endsWithProgram = true;
    return line;
}

// Looks before each wait, so a file already there costs no delay. Only existence is tested, so
// callers must make sure beforehand that no older file has this name.
bool Device::waitForFile(const std::string& path) {
    for (int i = 0; i < kPollWaits; ++i) {
        if (FileExists(path)) {
            return true;
        }
        services_.clock.waitOnAnswer(kPollStepMs);
        services_.clock.pumpEvents();
    }
    // One more look, for a file that appeared during the last wait.
    return FileExists(path);
}

// Returns the path of the answer file, or an empty string when all names are held, linkport does
// not start or no file appears in time. ChooseAnswerFile yields a name that is free or was just
// freed, which is why the file's mere appearance counts as the answer.
std::string Device::exchange(const std::string& command) {
    const auto answerFile = ChooseAnswerFile(installFolder_, services_.clock.localNow());
    if (!answerFile) {
        return {};
    }
    services_.clock.wait(100);
    if (!services_.processes.start(linkportCommand(command, *answerFile))) {
        return {};
    }
    return waitForFile(*answerFile) ? *answerFile : std::string();
}

// Returns 1 when the instrument accepted the command, else -1. A given answer is cleared first, so
// it is empty when nothing came back; a refusal still hands over its first line.
int Device::sendDeviceCommand(const std::string& /*address*/, const std::string& command,
                              std::string* answer) {
    const std::string answerFile = exchange(command);
    if (answer) {
        answer->clear();
        std::ifstream in(util::PathFromUtf8(answerFile), std::ios::binary);
        if (!answerFile.empty() && in) {
            std::getline(in, *answer);
        }
    }
    // The empty path must be caught first: ReadCommandAnswer does not count a missing file as a
    // failure.
    if (answerFile.empty() || ReadCommandAnswer(answerFile)) {
        util::Log(util::LogLevel::Warning, "device",
                  command + (answerFile.empty() ? ": no answer" : ": the instrument refused it"));
        return -1;
    }
    return 1;
}

// Returns a position or one of the kPosition codes. For station 3 the expected value is 200 x (3 -
// 1) = 400, so the answer {"position":"400"} comes back as 10000, arrived, while "200" comes back
// as 200.
int Device::queryDevicePosition(const std::string& address, const std::string& commandOrSetting,
                                int station) {
    if (!serial()) {
        return PositionResult(httpGetText(ControlUrl(address, commandOrSetting)),
                              PositionForm::Network, station);
    }
    const std::string answerFile = exchange(commandOrSetting);
    if (answerFile.empty()) {
        return kPositionNoAnswer;
    }
    std::ifstream in(util::PathFromUtf8(answerFile), std::ios::binary);
    std::string line;
    // An empty file makes getline fail at end of file without setting bad(), so it is not
    // unreadable here; the empty line goes on to PositionResult and decodes as 0.
    if (!in || (!std::getline(in, line) && in.bad())) {
        return kPositionUnreadable;
    }
    // The binary read keeps the CR of a CRLF line end. Without this a blank line would not count
    // as empty.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return PositionResult(line, PositionForm::Serial, station);
}

bool Device::downloadSerialFile(const std::string& /*sourceUrl*/, const std::string& localFile) {
    std::error_code ec;
    // A preview left from an earlier capture would end waitForFile at once and be taken for the
    // new picture.
    fs::remove(util::PathFromUtf8(localFile), ec);
    services_.clock.wait(100);
    if (!services_.processes.start(linkportCommand(kCmdPreview, {}))) {
        return false;
    }
    return waitForFile(localFile);
}

namespace {
// Runs `work` on a thread of its own and lets window events run until it is done; the
// HTTP time-outs bound how long that is.
template <typename Work> auto WhileEventsRun(platform::Clock& clock, Work work) {
    // launch::async is required: a deferred task would never report ready to wait_for, and the
    // loop would not end. An exception thrown by the work comes out of get() in the calling
    // thread.
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        clock.pumpEvents();
    }
    return result.get();
}
} // namespace

std::string Device::httpGetText(const std::string& url) {
    // The worker gets its own copies of the client and the address, so it does not reach into this
    // object while pumped events run on the calling thread.
    const HttpClient http = http_;
    return WhileEventsRun(services_.clock, [http, url] { return http.httpGetText(url); });
}

bool Device::downloadFile(const std::string& sourceUrl, const std::string& localFile) {
    const HttpClient http = http_;
    return WhileEventsRun(services_.clock, [http, sourceUrl, localFile] {
        return http.downloadFile(sourceUrl, localFile);
    });
}

int Device::setCameraControl(const std::string& address, const std::string& setting) {
    if (serial()) {
        // No camera setting travels over the serial link.
        if (profile_.serialControlWaitMs > 0) {
            services_.clock.wait(profile_.serialControlWaitMs);
        }
        return 1;
    }
    // The text "-1" marks a failed request; whatever else the camera answers, even nothing, counts
    // as success.
    return httpGetText(ControlUrl(address, setting)) != "-1" ? 1 : -1;
}

int Device::checkDeviceStatus(const std::string& address) {
    if (serial()) {
        // Without this flag a serial link counts as alive with nothing sent, so connectDevice goes
        // straight on to the setup.
        if (!profile_.serialStatusAsksInstrument) {
            return 1;
        }
        return sendDeviceCommand(address, kCmdStatus) < 0 ? -1 : 1;
    }
    return httpGetText(CameraUrl(address, kPathStatus)) != "-1" ? 1 : -1;
}

int Device::captureFrame(const std::string& address) {
    const std::string url = CameraUrl(address, kPathCapture);
    const std::string file = previewFile();
    const bool ok = serial() ? downloadSerialFile(url, file) : downloadFile(url, file);
    if (!ok) {
        services_.dialogs.tell("ERROR " + url);
        return -1;
    }
    view_->showPreview(file);
    if (serial()) {
        services_.clock.wait(100);
    }
    return 1;
}

namespace {
// text is a bare pointer, so it must point at a string literal; setting is the finished
// "var=...&val=..." text.
struct SetupStep {
    const char* text;
    std::string setting;
    int pauses; // pauses after the setting
};
} // namespace

// Mode 0 sets up 1600x1200, mode 1 1024x768, and mode 10 changes only the light; another mode
// sends nothing and returns 1. The first failure ends with a message and -1, leaving the image
// size in app_ and the settings already sent as they are. Over serial only the brightness is sent,
// and the resolution lines are just status text.
int Device::configureCamera(const std::string& address, int mode, double lightLevel) {
    const int pause = serial() ? 1000 : 250;
    auto finish = [&] {
        view_->showStatus("Setting OK...");
        services_.clock.wait(profile_.setupClosingWaitMs);
        return 1;
    };

    if (serial()) {
        view_->showMessagesPanel(true);
        view_->showStatus("Connecting to COM" + std::to_string(app_.link.comPort));
        services_.clock.wait(pause);
        if (mode == 0 || mode == 1) {
            if (mode == 0) {
                app_.imageWidth = 1600;
                app_.imageHeight = 1200;
                view_->showStatus("Setting Resolution 1600x1200...");
            } else {
                app_.imageWidth = 1024;
                app_.imageHeight = 768;
                view_->showStatus("Setting Resolution 1024x768...");
                services_.clock.wait(pause);
            }
            view_->showStatus("Setting Lighting...");
        }
        if (mode == 0 || mode == 1 || mode == 10) {
            if (sendDeviceCommand(address, BrightnessCommand(lightLevel)) < 0) {
                services_.dialogs.tell("Error connecting to " + address);
                return -1;
            }
            if (mode != 10) {
                services_.clock.wait(pause);
            }
        }
        return finish();
    }

    if (!profile_.launcherSetupTable) {
        view_->showMessagesPanel(true);
    }
    view_->showStatus("Connecting to IP" + address);
    services_.clock.wait(pause);

    const std::string exposure = Setting(kVarExposure, profile_.exposure);
    // The two channels scale the level differently: level 5 gives lamp 30 here (x 6) but
    // brightness 75 over serial (x 15).
    const std::string lamp = LampSetting(lightLevel);
    std::vector<SetupStep> steps;
    if (mode == 0) {
        app_.imageWidth = 1600;
        app_.imageHeight = 1200;
        steps = {{"Setting Resolution 1600x1200...", Setting(kVarFrameSize, kFrameSize1600), 1},
                 {"Setting Exposition...", exposure, 1}};
        if (profile_.launcherSetupTable) {
            steps.push_back({"Setting Gain 1...", Setting(kVarGain, 1), 1});
        } else {
            steps.push_back({"Setting Gain...", Setting(kVarGain, 0), 1});
        }
        steps.push_back({"Setting Compression...", Setting(kVarQuality, 16), 1});
        steps.push_back({"Setting Lighting...", lamp, 1});
        steps.push_back({"Setting Lens correction...", Setting(kVarLensCorrection, 1), 1});
        if (profile_.launcherSetupTable) {
            // No pause here, so gain 0 follows at once. This table starts with gain 1 and ends
            // with gain 0, so the order of the steps decides the final gain.
            steps.push_back({"Setting Pixel correction...", Setting(kVarPixelCorrection, 1), 0});
            steps.push_back({"Setting Gain 0...", Setting(kVarGain, 0), 1});
        } else {
            steps.push_back({"Setting Pixel correction...", Setting(kVarPixelCorrection, 1), 1});
        }
    } else if (mode == 1) {
        app_.imageWidth = 1024;
        app_.imageHeight = 768;
        steps = {{"Setting Resolution 1024x768...", Setting(kVarFrameSize, kFrameSize1024), 1},
                 {"Setting Exposition...", exposure, 1}};
        if (profile_.launcherSetupTable) {
            steps.push_back({"Setting Gain...", Setting(kVarGain, 1), 1});
            steps.push_back({"Setting Compression...", Setting(kVarQuality, 6), 1});
            // A fixed lamp value, so lightLevel has no effect in this branch; two pauses of 250 ms
            // give the lamp half a second.
            steps.push_back({"Setting Lighting...", Setting(kVarLamp, 40), 2});
        } else {
            steps.push_back({"Setting Gain...", Setting(kVarGain, 0), 1});
            steps.push_back({"Setting Compression...", Setting(kVarQuality, 6), 1});
            steps.push_back({"Setting Lighting...", lamp, 1});
        }
    } else if (mode == 10) {
        steps = {{"Setting Lighting...", lamp, 0}};
    }

    for (const SetupStep& step : steps) {
        view_->showStatus(step.text);
        if (setCameraControl(address, step.setting) < 0) {
            services_.dialogs.tell("Error connecting to " + address);
            return -1;
        }
        for (int i = 0; i < step.pauses; ++i) {
            services_.clock.wait(pause);
        }
    }
    return finish();
}

// mode here is not configureCamera's mode: 1 hides the run panels at the start and takes a preview
// at the end, while the resolution follows microbeamSelected(). On -1 the messages panel stays
// visible.
int Device::connectDevice(int mode, const std::string& address, double lightLevel) {
    if (mode == 1) {
        view_->hideRunPanels();
    }
    view_->leavePickMode();
    view_->showMessagesPanel(true);
    view_->showStatus("Connecting to COM" + std::to_string(app_.link.comPort));
    services_.clock.wait(300);

    bool alive = checkDeviceStatus(address) >= 1;
    // Counts from 2 because the check above was the first attempt: eleven checks in all, with a
    // second before each retry.
    for (int attempt = 2; !alive && attempt <= 11; ++attempt) {
        view_->showStatus("Connection Retry #" + std::to_string(attempt));
        services_.clock.wait(1000);
        alive = checkDeviceStatus(address) >= 1;
    }
    if (!alive) {
        return -1; // given up without a message
    }
    services_.clock.wait(200);
    const int setupMode = view_->microbeamSelected() ? 1 : 0;
    if (configureCamera(address, setupMode, lightLevel) < 1) {
        return -1;
    }
    view_->showStatus("Connecting");
    view_->connected(mode);
    if (mode == 1) {
        // The result is not used: a failed preview has already been reported by captureFrame, and
        // the connection still counts.
        captureFrame(address);
        view_->enablePreviewPanels();
    }
    services_.clock.wait(200);
    view_->showMessagesPanel(false);
    return 1;
}

// Tries COM1 to COM15 and keeps the lowest port whose device answers VERSION. Returns its number,
// or -1 with comPort also set to -1.
int Device::probeSerialPorts() {
    int found = -1;
    for (int n = 1; n <= 15 && found < 0; ++n) {
        view_->showStatus("Opening Port [" + std::to_string(n) + "]");
        services_.clock.pumpEvents();
        services_.clock.wait(100);
        const int opened = ports_.commOpen(n, PortName(n), kProbeSettings);
        // Access denied means the port exists but is in use, so it is still asked; other errors
        // skip the port without the slow linkport exchange.
        if (opened != 0 && opened != kErrorAccessDenied) {
            continue;
        }
        // Serial ports open exclusively, so this handle must be released before linkport can open
        // the port.
        ports_.commClose(n);
        services_.clock.pumpEvents();
        services_.clock.wait(100);
        // Must be set before the command, because linkportCommand takes the port from here; the
        // address passed below is ignored.
        app_.link.comPort = static_cast<std::int16_t>(n);
        if (sendDeviceCommand("1.1.1.1", kCmdVersion) >= 1) {
            found = n;
        } else {
            app_.link.comPort = -1;
        }
    }
    if (found > 0) {
        app_.link.comPort = static_cast<std::int16_t>(found);
        view_->showStatus("[ Connected OK on COM" + std::to_string(found) + " ]");
        return found;
    }
    app_.link.comPort = -1;
    view_->showStatus("Equipment COM-PORT NOT FOUND");
    return -1;
}

int Device::shutdownDevice() {
    return sendDeviceCommand("1.1.1.1", kCmdShutdown) < 1 ? -1 : 1;
}

// A plain timer that asks the instrument nothing. With 15 rounds it shows 14s down to 0s, one
// second each, then the closing text; with 0 rounds the closing text follows at once.
void ShutdownCountdown(platform::Clock& clock, DeviceView& view, int rounds) {
    view.showStatus("Waiting for RasPi Shutdown...15s");
    for (int i = 1; i <= rounds; ++i) {
        view.showStatus("Waiting for RasPi Shutdown..." + std::to_string(rounds - i) + "s");
        clock.wait(1000);
        clock.pumpEvents();
    }
    view.showStatus(kShutdownDoneText);
}

} // namespace nd::device
