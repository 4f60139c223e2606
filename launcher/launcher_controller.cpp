/*
 * Keeps the launcher's state in a LauncherView and the shared AppState; the actions edit both, and
 * the longer ones call changed() midway so the window can repaint while they still run. startUp
 * resets everything and ends with the recovery offer. startNewAcquisition opens the connect panel
 * and searches for a port, connect picks the serial or the network route by app_.link.comPort, and
 * handOver puts the menu back. The search, connect and shutdown share busy_, so one reached during
 * another returns at once.
 */
#include "launcher/launcher_controller.h"

#include <filesystem>

#include "device/commands.h"
#include "store/names.h"
#include "store/run_files.h"
#include "store/run_marks.h"
#include "util/paths.h"
#include "util/version.h"

namespace nd::launcher {

namespace fs = std::filesystem;

namespace {
const char* const kTwoBreaks = "\r\n\r\n";

// Holds the flag true for its lifetime and clears it on every way out, early returns included. It
// sets false instead of restoring the former value, so open one only after testing the flag: a
// nested scope would release the outer one's guard.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& flag_;
};
} // namespace

std::string VersionText() {
    return std::string("<< nemadesk Version V") + util::kVersion + " Rev8/2025 >>";
}

std::string FolderLengthWarning(const std::string& installFolder) {
    // The limit is inclusive: a length of 40 passes, 41 gives the warning.
    if (store::Utf8Length(installFolder) <= 40) {
        return {};
    }
    return std::string("WARNING: Installation Folder name lenght > 40 characters!") + kTwoBreaks +
           "Please Install the Software into a shorter name folder. example: c:\\nemadesk" +
           kTwoBreaks + "Current = " + installFolder;
}

std::string FolderCharactersWarning(const std::string& installFolder) {
    // The folder is fine when the filter has nothing to change in it.
    if (store::PathCharFilter(installFolder) == installFolder) {
        return {};
    }
    return std::string("WARNING: Folder name Contains Special Characters!") + kTwoBreaks +
           "Please Install the Software into a simpler folder name. example: c:\\nemadesk" +
           kTwoBreaks + "Current = " + installFolder;
}

// Lists first and deletes afterwards, so the folder does not change under the iterator. A folder
// that cannot be opened gives 0; an error midway ends the listing, but the files found until then
// are still deleted.
int RemoveStaleAnswerFiles(const std::string& installFolder) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(util::PathFromUtf8(installFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = util::PathToUtf8(it->path().filename());
        // 3 + 10 + 4 = 17, so the ending starts at index 13, as in "tmp0123456789.txt". The ten
        // middle characters are not checked. The size test comes first because compare throws when
        // its start lies past the end of a shorter name.
        if (name.size() == 17 && name.compare(0, 3, "tmp") == 0 &&
            name.compare(13, 4, ".txt") == 0) {
            stale.push_back(it->path());
        }
    }
    int removed = 0;
    for (const auto& path : stale) {
        std::error_code rec;
        // A file that vanished since the listing makes remove return false without an error, which
        // ends the loop too.
        if (!fs::remove(path, rec) || rec) {
            break; // a file in use: leave the rest for the next start
        }
        ++removed;
    }
    return removed;
}

LauncherController::LauncherController(std::string installFolder, device::AppState& app,
                                       platform::Dialogs& dialogs, platform::FileBrowser& browser,
                                       device::Device* device)
    : installFolder_(util::TrimTrailingSeparators(installFolder)), app_(app), dialogs_(dialogs),
      browser_(browser), device_(device) {
    // newsView_ is already built when this body runs. The device receives the address of a member,
    // so the controller must outlive any status the device reports.
    if (device_) {
        device_->setView(&newsView_);
    }
}

void LauncherController::NewsView::showStatus(const std::string& text) {
    owner_.view_.news = text;
    owner_.changed();
}

// The address is kept for the next start and the other screens; the connection works
// without it, so a failed write is only told.
void LauncherController::rememberAddress(const std::string& address) {
    auto written = store::WriteAddress(installFolder_, address);
    if (!written)
        dialogs_.tell(written.error());
}

void LauncherController::changed() {
    if (onChange) {
        onChange();
    }
}

void LauncherController::startUp() {
    app_.link.connected = false;
    app_.firstConnectDone = false;
    app_.link.comPort = 0;
    // Replaces the whole view, so texts and captions from an earlier session go back to their
    // defaults.
    view_ = LauncherView{};
    view_.news = VersionText();
    view_.frameIpVisible = false;
    view_.timerEndEnabled = false;
    view_.option3Visible = false;

    for (const std::string& warning :
         {FolderLengthWarning(installFolder_), FolderCharactersWarning(installFolder_)}) {
        if (!warning.empty()) {
            dialogs_.ask(warning, platform::Buttons::Ok);
        }
    }

    view_.menuMode = 0;
    const auto config = store::ReadLauncherConfig(installFolder_);
    app_.lightLevel = config.lightLevel;
    app_.fieldSeparator = config.fieldSeparator;
    RemoveStaleAnswerFiles(installFolder_);
    // Comes last because its outcome may replace the version line in the news.
    offerToFinishCutOff();
}

void LauncherController::offerToFinishCutOff() {
    const auto cutOff = store::FindCutOffAcquisitions(installFolder_);
    if (cutOff.empty()) {
        return;
    }
    std::string text = "These acquisitions were cut off (a crash, a kill or a power cut) before "
                       "their run ended:\r\n";
    for (const auto& folder : cutOff) {
        const int frames = store::FramesRecorded(folder);
        text += "\r\n" + folder + " (" + std::to_string(frames) +
                (frames == 1 ? " frame recorded)" : " frames recorded)");
    }
    text += "\r\n\r\nFinish them now? Every recorded frame gets its detections and tracks, "
            "and each acquisition its report.";
    if (dialogs_.ask(text, platform::Buttons::YesNo, "Cut-off acquisitions") !=
        platform::Answer::Yes) {
        view_.news = std::to_string(cutOff.size()) +
                     " cut-off acquisition(s) left as they are: nemacli recover finishes them";
        return;
    }
    // An unset callback counts as not started; calling an empty std::function would throw.
    const bool started = finishCutOff && finishCutOff(cutOff);
    view_.news = started ? "Finishing " + std::to_string(cutOff.size()) +
                               " cut-off acquisition(s): see nemadesk.log"
                         : "The recovery of the cut-off acquisitions could not be started";
}

void LauncherController::activate() {
    // Disarms the hand-over timer, which a successful connect had armed.
    view_.timerEndEnabled = false;
    if (app_.link.connected) {
        view_.option5Caption = "EXIT";
        view_.option3Visible = true;
        view_.option3Caption = "Shutdown RUVARi8@COM" + std::to_string(app_.link.comPort);
        view_.news = "RUVARi8@COM" + std::to_string(app_.link.comPort);
    } else {
        view_.option3Visible = false;
    }
}

// Returns true only for a confirmed quit from the main menu. Back always returns false and hides
// the shutdown entry even while connected; the next activate() shows it again.
bool LauncherController::exitOrBack() {
    if (view_.menuMode == 0) {
        return dialogs_.ask("Sure to Quit?", platform::Buttons::YesNo) == platform::Answer::Yes;
    }
    view_.frameIpVisible = false;
    view_.menuMode = 0;
    view_.option5Caption = "EXIT";
    view_.option1Visible = true;
    view_.option2Visible = true;
    view_.option3Visible = false;
    return false;
}

void LauncherController::startNewAcquisition() {
    if (busy_) {
        return;
    }
    BusyScope busy(busy_);
    view_.menuMode = 1;
    view_.option5Caption = "Back";
    view_.option1Visible = false;
    view_.option2Visible = false;
    view_.option3Visible = false;
    // Without a stored address the present text stays. With a device the search below puts its own
    // address in the box, so this one remains only when there is none.
    view_.ipText = store::ReadAddress(installFolder_).value_or(view_.ipText);
    app_.link.deviceAddress = view_.ipText;
    view_.frameIpVisible = true;
    if (!device_) {
        return;
    }

    // The port search. Its network branch (comPort 0) is never the outcome here: the
    // search ends with a port or -1.
    view_.ipText = "1.1.1.1";
    app_.link.deviceAddress = view_.ipText;
    view_.serialVisible = true;
    view_.serialText = "Searching...";
    view_.connectEnabled = false; // until a port has answered
    // Repaints before the search, which holds up this method until it has a result.
    changed();
    const int port = device_->probeSerialPorts();
    if (port > 0) {
        view_.serialText = "COM" + std::to_string(port);
        changed();
        // Connect is enabled only after this pause. busy_ is still set meanwhile, so a connect()
        // arriving during the wait returns false.
        device_->clock().wait(500);
        view_.connectEnabled = true;
    } else {
        view_.connectEnabled = false;
    }
    changed();
}

bool LauncherController::connect(const std::string& addressText) {
    if (!device_ || busy_) {
        return false;
    }
    BusyScope busy(busy_);
    platform::Clock& clock = device_->clock();
    // The extra half second is spent once per startUp, which clears firstConnectDone, and only on
    // the serial route.
    if (app_.link.comPort > 0 && !app_.firstConnectDone) {
        app_.firstConnectDone = true;
        clock.wait(500);
    }
    app_.link.deviceAddress = addressText;
    view_.ipText = addressText;
    view_.news = "Connecting...";
    changed();
    // Lets the window paint "Connecting..." before the slow steps begin.
    clock.pumpEvents();

    if (app_.link.comPort != 0) {
        clock.wait(500);
        rememberAddress(addressText);
        app_.imageWidth = 1600;
        app_.imageHeight = 1200;
        // The instrument need not answer: the brightness command's result is not checked.
        device_->sendDeviceCommand(addressText,
                                   device::kCmdBrightness + std::to_string(app_.lightLevel * 15));
        clock.wait(1000);
        app_.link.connected = true;
    } else {
        clock.wait(500);
        // Results below 1 count as failure, here and for configureCamera.
        if (device_->checkDeviceStatus(addressText) < 1) {
            dialogs_.tell("IP Connection ERROR!. check if device is ON, and #ID");
            app_.link.connected = false;
            view_.news = "Connection ERROR";
        } else {
            // Set before the camera is configured and withdrawn if that fails. The address has
            // been stored by then and stays stored either way.
            app_.link.connected = true;
            view_.news = "Connected to" + addressText;
            changed();
            rememberAddress(addressText);
            if (device_->configureCamera(addressText, 0, app_.lightLevel) < 1) {
                app_.link.connected = false;
                view_.news = "Connection ERROR";
            } else {
                view_.news = "Connected to" + addressText;
            }
        }
    }
    if (app_.link.connected) {
        view_.timerEndEnabled = true;
    }
    changed();
    return app_.link.connected;
}

// Undoes the connect panel as Back does and also disarms the timer. app_.link is left alone, so a
// later activate() still finds the connection.
void LauncherController::handOver() {
    view_.frameIpVisible = false;
    view_.menuMode = 0;
    view_.option5Caption = "EXIT";
    view_.option1Visible = true;
    view_.option2Visible = true;
    view_.option3Visible = false;
    view_.timerEndEnabled = false;
}

void LauncherController::shutdown() {
    if (!device_ || busy_) {
        return;
    }
    // Taken before the question, so a second press while the dialog is open cannot ask again.
    BusyScope busy(busy_);
    if (dialogs_.ask("Turn RUVARi8 system OFF?", platform::Buttons::YesNo) !=
        platform::Answer::Yes) {
        return;
    }
    if (device_->shutdownDevice() < 1) {
        dialogs_.tell("Communication ERROR");
        return;
    }
    // Reached only after the device accepted the command; the countdown writes its texts to the
    // news through newsView_.
    device::ShutdownCountdown(device_->clock(), newsView_, 20);
}

void LauncherController::openMakerPage() {
    browser_.open(kMakerWebAddress);
}

} // namespace nd::launcher
