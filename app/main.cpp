// nemadesk: the operator's program. It starts on the launcher, in the folder that holds
// the program, which is also the installation folder of every file it reads and writes.
#include <QApplication>
#include <QDir>

#include "acquisition/qt/acquisition_window.h"
#include "batch/qt/batch_screen.h"
#include "device/device.h"
#include "device/device_link.h"
#include "launcher/launcher_window.h"
#include "platform/qt/qt_services.h"
#include "workbench/qt/workbench_window.h"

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

    launcher.setWorkbenchOpener([&](std::function<void()> onClosed) -> QWidget* {
        auto* screen =
            new nd::workbench::WorkbenchWindow(installFolder, clock, dialogs, processes, browser);
        // Questions and messages appear over the workbench while it is open.
        dialogs.setParent(screen);
        screen->onClosed = [&dialogs, &launcher, onClosed = std::move(onClosed)] {
            dialogs.setParent(&launcher);
            onClosed();
        };
        screen->show();
        return screen;
    });
    launcher.setBatchOpener([installFolder](std::function<void()> onClosed) -> QWidget* {
        auto* screen = nd::batch::BatchScreen::Open(installFolder);
        screen->onClosed = std::move(onClosed);
        screen->show();
        return screen;
    });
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
