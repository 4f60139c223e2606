// The launcher window driven as the operator would, through its controls' names.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "launcher/launcher_window.h"
#include "tests/launcher/placeholder_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

using namespace nd;

// The controllers here are built without a device, so the tests never connect; where a connection
// matters, they write it into the shared application state themselves.
class LauncherWindowTest : public QObject {
    Q_OBJECT

    template <typename T> static T* child(QWidget& w, const char* name) {
        // A missing control ends the program at once with its name, so the result can be used
        // without a null check.
        T* found = w.findChild<T*>(name);
        if (found == nullptr) {
            qFatal("control %s not found", name);
        }
        return found;
    }

private slots:
    void startUpCleansAndShowsTheMainMenu() {
        // The short base keeps the path within the 40 characters that start-up accepts. A longer
        // one would raise a warning dialog, and the check below that no dialog appeared would
        // fail.
        testing::TempDir dir("launcher_window", testing::ShortBase());
        // The answer files are empty because their names alone decide what is removed.
        dir.write("tmp2025010100.txt", "");
        dir.write("tmp2025010101.txt", "");
        dir.write("tmp1.txt", "");
        dir.write("ipdata.dat", "10.0.0.9\r\n");
        // The controller is given these three objects and the window is given the controller, so
        // each must be declared before its user and is destroyed after it.
        device::AppState app;
        platform::ScriptedDialogs dialogs;
        platform::RecordingFileBrowser browser;
        launcher::LauncherController controller(dir.str(), app, dialogs, browser);
        launcher::LauncherWindow window(controller);
        window.load();
        window.show();

        QCOMPARE(window.windowTitle(), QString("Init"));
        QVERIFY(!dir.exists("tmp2025010100.txt"));
        QVERIFY(!dir.exists("tmp2025010101.txt"));
        QVERIFY(dir.exists("tmp1.txt"));
        QCOMPARE(child<QLabel>(window, "LblNews")->text(),
                 QString("<< nemadesk Version V3.1 Rev8/2025 >>"));
        // isVisible() is true only when the parent window is shown too. Before show(), this check
        // would fail and the ones for hidden controls would pass without proving anything.
        QVERIFY(child<QPushButton>(window, "cmd_option1")->isVisible());
        QVERIFY(!child<QPushButton>(window, "cmd_option3")->isVisible());
        QVERIFY(!child<QWidget>(window, "frame_ip")->isVisible());
        QCOMPARE(child<QLabel>(window, "lbl_ip")->text(), QString("Device ID"));

        // START shows the connect panel with the last address; Back returns.
        child<QPushButton>(window, "cmd_option1")->click();
        QVERIFY(child<QWidget>(window, "frame_ip")->isVisible());
        QVERIFY(!child<QPushButton>(window, "cmd_option1")->isVisible());
        QCOMPARE(child<QLineEdit>(window, "txt_ip1")->text(), QString("10.0.0.9"));
        // One button serves as Back and EXIT, and its caption has to follow the menu it is on.
        QCOMPARE(child<QPushButton>(window, "cmd_option5")->text(), QString("Back"));
        QCOMPARE(child<QPushButton>(window, "cmd_preview")->text(), QString("Connect"));
        child<QPushButton>(window, "cmd_option5")->click();
        QVERIFY(!child<QWidget>(window, "frame_ip")->isVisible());
        QCOMPARE(child<QPushButton>(window, "cmd_option5")->text(), QString("EXIT"));
        // The message may be worked out even when the check passes, so the empty list is handled
        // before texts()[0] is read.
        QVERIFY2(dialogs.texts().empty(),
                 dialogs.texts().empty() ? "" : dialogs.texts()[0].c_str());

        // EXIT asks; No keeps everything, Yes asks the program to end.
        bool quit = false;
        // Yes now sets a flag instead of ending the test program, so the test can go on and look
        // at the result.
        window.onQuit = [&] { quit = true; };
        // Queued before the click, since the dialog is answered while click() runs. After No the
        // window must still be open and onQuit not called.
        dialogs.scriptAnswer(platform::Answer::No);
        child<QPushButton>(window, "cmd_option5")->click();
        QVERIFY(!quit);
        QVERIFY(window.isVisible());
        dialogs.scriptAnswer(platform::Answer::Yes);
        child<QPushButton>(window, "cmd_option5")->click();
        QVERIFY(quit);
        // Two entries show that EXIT asks again each time and does not remember the earlier No.
        QCOMPARE(dialogs.texts(), (std::vector<std::string>{"Sure to Quit?", "Sure to Quit?"}));
    }

    void otherScreensReturnToTheLauncher() {
        testing::TempDir dir("launcher_window", testing::ShortBase());
        device::AppState app;
        platform::ScriptedDialogs dialogs;
        platform::RecordingFileBrowser browser;
        launcher::LauncherController controller(dir.str(), app, dialogs, browser);
        launcher::LauncherWindow window(controller);
        // The screen frees itself on closing, so it is held in a QPointer, which then becomes
        // null.
        QPointer<launcher::PlaceholderScreen> results;
        // The launcher hands over what to do on return as onClosed. The opener must store it in
        // the new screen; otherwise the launcher would stay hidden once the screen is closed.
        window.setWorkbenchOpener([&](std::function<void()> onClosed) {
            results = new launcher::PlaceholderScreen("frm_results", "Results");
            results->onClosed = std::move(onClosed);
            results->show();
            return results.data();
        });
        QPointer<launcher::PlaceholderScreen> batch;
        window.setBatchOpener([&](std::function<void()> onClosed) {
            batch = new launcher::PlaceholderScreen("frm_batch", "Batch");
            batch->onClosed = std::move(onClosed);
            batch->show();
            return batch.data();
        });
        window.load();
        window.show();

        child<QPushButton>(window, "cmd_option2")->click();
        // The launcher hides within the click itself, so no waiting is needed here.
        QVERIFY(!window.isVisible());
        QVERIFY(results && results->isVisible());
        // A connection made meanwhile shows on return.
        app.link.connected = true;
        app.link.comPort = 3;
        // close() calls onClosed before it returns, so the launcher can be checked on the next
        // line.
        results->close();
        QVERIFY(window.isVisible());
        QCOMPARE(child<QPushButton>(window, "cmd_option3")->text(),
                 QString("Shutdown RUVARi8@COM3"));
        QVERIFY(child<QPushButton>(window, "cmd_option3")->isVisible());
        QCOMPARE(child<QLabel>(window, "LblNews")->text(), QString("RUVARi8@COM3"));

        child<QPushButton>(window, "cmd_micro")->click();
        QVERIFY(window.isVisible()); // the batch screen leaves the launcher in view
        QVERIFY(batch && batch->isVisible());
        // mn_credits is a menu, not a plain child widget of a known class, so it is searched as a
        // QObject by name.
        QVERIFY(batch->findChild<QObject*>("mn_credits") != nullptr);
        // Here onClosed runs while the launcher is already in view.
        batch->close();
    }
};

QTEST_MAIN(LauncherWindowTest)
#include "launcher_window_test.moc"
