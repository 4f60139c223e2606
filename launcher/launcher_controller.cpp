#include "launcher/launcher_controller.h"

#include <filesystem>

#include "store/names.h"
#include "store/run_files.h"
#include "util/paths.h"

namespace nd::launcher {

namespace fs = std::filesystem;

namespace {
const char* const kTwoBreaks = "\r\n\r\n";
}

std::string FolderLengthWarning(const std::string& installFolder) {
    if (store::Utf8Length(installFolder) <= 40) {
        return {};
    }
    return std::string("WARNING: Installation Folder name lenght > 40 characters!") + kTwoBreaks +
           "Please Install the Software into a shorter name folder. example: c:\\nemadesk" +
           kTwoBreaks + "Current = " + installFolder;
}

std::string FolderCharactersWarning(const std::string& installFolder) {
    if (store::PathCharFilter(installFolder) == installFolder) {
        return {};
    }
    return std::string("WARNING: Folder name Contains Special Characters!") + kTwoBreaks +
           "Please Install the Software into a simpler folder name. example: c:\\nemadesk" +
           kTwoBreaks + "Current = " + installFolder;
}

int RemoveStaleAnswerFiles(const std::string& installFolder) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(util::PathFromUtf8(installFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = util::PathToUtf8(it->path().filename());
        if (name.size() == 17 && name.compare(0, 3, "tmp") == 0 &&
            name.compare(13, 4, ".txt") == 0) {
            stale.push_back(it->path());
        }
    }
    int removed = 0;
    for (const auto& path : stale) {
        std::error_code rec;
        if (!fs::remove(path, rec) || rec) {
            break; // a file in use: leave the rest for the next start
        }
        ++removed;
    }
    return removed;
}

LauncherController::LauncherController(std::string installFolder, device::AppState& app,
                                       platform::Dialogs& dialogs, platform::FileBrowser& browser)
    : installFolder_(util::TrimTrailingSeparators(installFolder)), app_(app), dialogs_(dialogs),
      browser_(browser) {}

void LauncherController::startUp() {
    app_.link.Connected = false;
    app_.FirstConnectDone = false;
    app_.link.ComPort = 0;
    view_ = LauncherView{};
    view_.news = kVersionText;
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
    app_.LightLevel = config.lightLevel;
    app_.FieldSeparator = config.fieldSeparator;
    RemoveStaleAnswerFiles(installFolder_);
}

void LauncherController::activate() {
    view_.timerEndEnabled = false;
    if (app_.link.Connected) {
        view_.option5Caption = "EXIT";
        view_.option3Visible = true;
        view_.option3Caption = "Shutdown RUVARi8@COM" + std::to_string(app_.link.ComPort);
        view_.news = "RUVARi8@COM" + std::to_string(app_.link.ComPort);
    } else {
        view_.option3Visible = false;
    }
}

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
    view_.menuMode = 1;
    view_.option5Caption = "Back";
    view_.option1Visible = false;
    view_.option2Visible = false;
    view_.option3Visible = false;
    view_.ipText = store::ReadAddress(installFolder_).value_or(view_.ipText);
    app_.link.DeviceAddress = view_.ipText;
    view_.frameIpVisible = true;
}

void LauncherController::openMakerPage() {
    browser_.open(kMakerWebAddress);
}

} // namespace nd::launcher
