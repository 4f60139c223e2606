// The connect panel driven through its controls' names, against the real linkport and
// ruvari8-sim serving COM3: START, Connect, the hand-over, the return and Shutdown.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "launcher/launcher_window.h"
#include "tests/device/device_test_support.h"
#include "tests/launcher/placeholder_screen.h"

using namespace nd;

// Qt Test runs each private slot as a test of its own. A failed QVERIFY or QCOMPARE returns from
// the slot, so everything is held in locals that clean up on the way out.
class LauncherConnectTest : public QObject {
    Q_OBJECT

    template <typename T> static T* child(QWidget& w, const char* name) {
        // Looks up by type and object name together, so a control that keeps its name but changes
        // its class is not found either. qFatal ends the program, which lets callers use the
        // result without a null check.
        T* found = w.findChild<T*>(name);
        if (found == nullptr) {
            qFatal("control %s not found", name);
        }
        return found;
    }

private slots:
    void startConnectHandOverAndShutdown() {
        device::testing::SimInstrument sim(true, false);
        QVERIFY2(sim.ready(), sim.log().c_str());
        const std::string missing = (sim.folder() / "none").string();
        // Keeps the map already in the file and points COM1 and COM2 at a path with nothing behind
        // it, so the search has to pass over two dead ports before COM3. Left out of the map, they
        // would fall back to /dev/ttyUSB0 and /dev/ttyUSB1, which may be real devices.
        sim.folder().write("comports.dat", sim.folder().read("comports.dat") + "COM1=" + missing +
                                               "\r\nCOM2=" + missing + "\r\n");
        device::testing::Rig rig(sim.install(), device::DeviceProfile::Launcher(), 0);
        platform::RecordingFileBrowser browser;
        // Locals are destroyed in reverse order, so the window goes before the controller and the
        // controller before the rig whose device it points to. Keep this order of declarations.
        launcher::LauncherController controller(sim.install(), rig.app, rig.dialogs, browser,
                                                &rig.device);
        launcher::LauncherWindow window(controller);
        // The screen deletes itself when closed; QPointer then turns null where a plain pointer
        // would dangle.
        QPointer<launcher::PlaceholderScreen> acquisition;
        // The opener has to pass onClosed on to the screen. The screen calls it while closing, and
        // that call brings the launcher back.
        window.setAcquisitionOpener([&](std::function<void()> onClosed) {
            acquisition = new launcher::PlaceholderScreen("frm_acquisition", "Acquisition");
            acquisition->onClosed = std::move(onClosed);
            acquisition->show();
            return acquisition.data();
        });
        window.load();
        window.show();
        // Lets the window's first activation pass before anything is clicked, as a later one could
        // rewrite the news line.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* news = child<QLabel>(window, "LblNews");
        std::vector<std::string> shown;
        // The handler already set is copied and called first, so the label holds its new text when
        // it is read. A text is noted only when it differs from the last one, so repaints that
        // leave the news alone add no entry.
        const auto repaint = controller.onChange;
        controller.onChange = [&] {
            repaint();
            if (shown.empty() || shown.back() != news->text().toStdString())
                shown.push_back(news->text().toStdString());
        };

        // click() runs the whole search before it returns, so the result can be compared without
        // waiting.
        child<QPushButton>(window, "cmd_option1")->click();
        QCOMPARE(news->text(), QString("[ Connected OK on COM3 ]"));
        QVERIFY(child<QLineEdit>(window, "txt_Serial")->isVisible());
        QCOMPARE(child<QLineEdit>(window, "txt_Serial")->text(), QString("COM3"));
        QVERIFY(!child<QLineEdit>(window, "txt_ip1")->isVisible());
        QVERIFY(child<QPushButton>(window, "cmd_preview")->isEnabled());

        child<QPushButton>(window, "cmd_preview")->click();
        QVERIFY(acquisition && acquisition->isVisible());
        // The launcher stays in view until the hand-over timer fires. No events are processed
        // between the click and this check, so the timer cannot have run yet.
        QVERIFY(window.isVisible());
        QVERIFY(child<QObject>(window, "Timer_end") != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 3000); // the 500 ms hand-over
        // Just these two commands, in this order, may have reached the instrument so far; a second
        // VERSION would fail here.
        QCOMPARE(sim.received(), (std::vector<std::string>{"VERSION", "SET_led_brightness=75"}));

        // Closing calls onClosed directly, so the launcher is back and repainted when close()
        // returns.
        acquisition->close();
        QVERIFY(window.isVisible());
        QCOMPARE(news->text(), QString("RUVARi8@COM3"));
        QCOMPARE(child<QPushButton>(window, "cmd_option3")->text(),
                 QString("Shutdown RUVARi8@COM3"));
        QVERIFY(child<QPushButton>(window, "cmd_option3")->isVisible());
        QVERIFY(child<QPushButton>(window, "cmd_option1")->isVisible());

        shown.clear();
        // The answer must be queued before the click, because the question is asked while click()
        // is still running.
        rig.dialogs.scriptAnswer(platform::Answer::Yes);
        child<QPushButton>(window, "cmd_option3")->click();
        // One text with 15s, twenty from 19s down to 0s and the closing message make 22. From
        // index 1 to 20, entry n shows 20 - n seconds, so shown[20] is 0s and shown[21] the final
        // news.
        QCOMPARE(shown.size(), 22u);
        QCOMPARE(shown.front(), std::string("Waiting for RasPi Shutdown...15s"));
        QCOMPARE(shown[1], std::string("Waiting for RasPi Shutdown...19s"));
        QCOMPARE(shown[20], std::string("Waiting for RasPi Shutdown...0s"));
        QCOMPARE(news->text(), QString("RUVARi8 is now ready to be unplugged."));
        QVERIFY(child<QPushButton>(window, "cmd_option3")->isVisible());
        QVERIFY(sim.waitForExit(5000));

        // Every control can be found by assistive tools, with the caption it shows now.
        const auto heard = [](QWidget* w) {
            // A widget without an accessible interface gives an empty name, which the loop below
            // counts as a failure.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            return face != nullptr ? face->text(QAccessible::Name) : QString();
        };
        for (QWidget* w : window.findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(w);
            // Labels with no text have nothing to read out and are skipped; every other widget
            // must have a name.
            if (label == nullptr || !label->text().isEmpty()) {
                QVERIFY2(!heard(w).isEmpty(), qPrintable(w->objectName()));
            }
        }
        QCOMPARE(heard(news), news->text());
        QCOMPARE(heard(child<QPushButton>(window, "cmd_option3")),
                 child<QPushButton>(window, "cmd_option3")->text());
    }

    void nothingFoundKeepsConnectDisabled() {
        testing::TempDir install("launcher_connect");
        std::string map;
        // All fifteen ports are mapped to a missing path. Any port left out would fall back to a
        // real device name, and the result would depend on what is plugged into the machine.
        for (int n = 1; n <= 15; ++n)
            map += "COM" + std::to_string(n) + "=" + (install / "none").string() + "\r\n";
        install.write("comports.dat", map);
        device::testing::Rig rig(install.str(), device::DeviceProfile::Launcher(), 0);
        platform::RecordingFileBrowser browser;
        launcher::LauncherController controller(install.str(), rig.app, rig.dialogs, browser,
                                                &rig.device);
        launcher::LauncherWindow window(controller);
        window.load();
        window.show();
        child<QPushButton>(window, "cmd_option1")->click();
        QCOMPARE(child<QLabel>(window, "LblNews")->text(), QString("Equipment COM-PORT NOT FOUND"));
        QVERIFY(!child<QPushButton>(window, "cmd_preview")->isEnabled());
        // A failed search leaves -1, unlike the 0 that start-up sets. QCOMPARE needs both sides to
        // have the same type, hence the int16_t.
        QCOMPARE(rig.app.link.comPort, std::int16_t(-1));
        // Back, then START again searches again.
        child<QPushButton>(window, "cmd_option5")->click();
        QVERIFY(!child<QWidget>(window, "frame_ip")->isVisible());
    }
};

QTEST_MAIN(LauncherConnectTest)
#include "launcher_connect_test.moc"
