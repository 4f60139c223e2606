// nemadesk: the operator's program. It starts on the launcher, in the folder that holds
// the program, which is also the installation folder of every file it reads and writes.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <string_view>
#ifdef _WIN32
#include <windows.h>
#endif

#include "acquisition/qt/acquisition_window.h"
#include "app/demo_instrument.h"
#include "batch/qt/batch_screen.h"
#include "device/device.h"
#include "device/device_link.h"
#include "launcher/launcher_window.h"
#include "platform/qt/qt_services.h"
#include "store/example_project.h"
#include "util/log.h"
#include "util/paths.h"
#include "util/version.h"
#include "workbench/qt/workbench_window.h"

namespace {
// "nemadesk --version": the release, without opening a window. On Windows a program with
// windows has no console of its own; it writes to the one it was started from.
bool PrintVersionIfAsked(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != "--version") {
        return false;
    }
#ifdef _WIN32
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
    }
#endif
    std::printf("nemadesk %s\n", nd::util::kVersion);
    std::fflush(stdout);
    return true;
}

// "--demo" anywhere among the arguments (Qt's own options may stand beside it).
bool DemoAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--demo") {
            return true;
        }
    }
    return false;
}

// The example project into the installation folder when it has none. A failure leaves
// the program working: it is logged and said on the error stream.
void CopyExample(const std::string& programFolder, const std::string& installFolder) {
    const auto copied = nd::store::CopyExampleProject(
        nd::store::PackagedExampleFolder(programFolder), installFolder);
    if (!copied) {
        nd::util::Log(nd::util::LogLevel::Warning, "start", copied.error());
        std::fprintf(stderr, "nemadesk: %s\n", copied.error().c_str());
    } else if (*copied == nd::store::ExampleCopy::Copied) {
        nd::util::Log(nd::util::LogLevel::Info, "start",
                      "the example project was copied into " + installFolder);
    }
}
} // namespace

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv)) {
        return 0;
    }
    // The folder the program was started from, a link not followed: the nemadesk command
    // of the Linux package starts it through a link in the user's own installation folder.
    QString startFolder;
#ifndef _WIN32
    if (std::string_view(argv[0]).find('/') != std::string_view::npos) {
        startFolder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    }
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("nemadesk");
    if (startFolder.isEmpty()) {
        startFolder = QCoreApplication::applicationDirPath();
    }
    const std::string installFolder = QDir::toNativeSeparators(startFolder).toStdString();
    nd::util::OpenProgramLog(installFolder);
    // The folder of the program itself, links followed: where the package put its files.
    const QString programFolder = QCoreApplication::applicationDirPath();
    CopyExample(QDir::toNativeSeparators(programFolder).toStdString(), installFolder);
    nd::app::DemoInstrument demoInstrument;
    QString demoProblem;
    if (DemoAsked(argc, argv)) {
        demoProblem = demoInstrument.start(programFolder, startFolder);
        if (!demoProblem.isEmpty()) {
            nd::util::Log(nd::util::LogLevel::Warning, "demo", demoProblem.toStdString());
            std::fprintf(stderr, "nemadesk: %s\n", demoProblem.toLocal8Bit().constData());
        } else {
            nd::util::Log(nd::util::LogLevel::Info, "demo",
                          "the simulated instrument serves COM" +
                              std::to_string(nd::app::kDemoComPort));
        }
    }

    nd::device::AppState state;
    nd::platform::QtDialogs dialogs;
    nd::platform::QtFileBrowser browser;
    nd::platform::QtClock clock;
    nd::platform::QtProcessStarter processes;
    nd::device::Device device({clock, processes, dialogs}, installFolder, state,
                              nd::device::DeviceProfile::Launcher());
    nd::launcher::LauncherController controller(installFolder, state, dialogs, browser, &device);
    // Cut-off runs found at start-up are finished by nemacli recover, in the background:
    // it reprocesses every recorded frame as the workbench does and writes the reports.
    controller.finishCutOff = [&](const std::vector<std::string>& /*folders*/) {
        nd::platform::CommandLine recover;
        recover.program =
            nd::util::JoinPath(installFolder, nd::platform::ExecutableName("nemacli"));
        recover.args = {"recover", "--install", installFolder};
        recover.workingFolder = installFolder;
        return processes.start(recover);
    };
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
    if (!demoProblem.isEmpty()) {
        QTimer::singleShot(0, &launcher, [&launcher, demoProblem] {
            QMessageBox::information(&launcher, QStringLiteral("nemadesk demo"), demoProblem);
        });
    }
    return QApplication::exec();
}
