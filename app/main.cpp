// nemadesk: the operator's program. It starts on the launcher, in the folder that holds
// the program, which is also the installation folder of every file it reads and writes.
#include <QApplication>
#include <QDir>

#include "acquisition/qt/acquisition_window.h"
#include "device/device.h"
#include "device/device_link.h"
#include "launcher/launcher_window.h"
#include "launcher/placeholder_screen.h"
#include "platform/qt/qt_services.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("nemadesk");
    const std::string installFolder =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();

    nd::device::AppState state;
    nd::platform::QtDialogs dialogs;
    nd::platform::QtFileBrowser browser;
    nd::platform::QtClock clock;
    nd::platform::QtProcessStarter processes;
    nd::device::Device device({clock, processes, dialogs}, installFolder, state,
                              nd::device::DeviceProfile::Launcher());
    nd::launcher::LauncherController controller(installFolder, state, dialogs, browser, &device);
    nd::launcher::LauncherWindow launcher(controller);
    dialogs.setParent(&launcher);

    auto opener = [](const char* name, const char* title) {
        return [name, title](std::function<void()> onClosed) -> QWidget* {
            auto* screen = new nd::launcher::PlaceholderScreen(name, title);
            screen->onClosed = std::move(onClosed);
            screen->show();
            return screen;
        };
    };
    launcher.setWorkbenchOpener(opener("frm_results", "Results"));
    launcher.setBatchOpener(opener("frm_batch", "Image-set processing"));
    launcher.setAcquisitionOpener([&](std::function<void()> onClosed) {
        return nd::acquisition::OpenAcquisitionScreen(installFolder, state, std::move(onClosed));
    });
    launcher.onQuit = [] {
        QApplication::closeAllWindows();
        QApplication::exit(0);
    };

    launcher.load();
    launcher.show();
    return QApplication::exec();
}
