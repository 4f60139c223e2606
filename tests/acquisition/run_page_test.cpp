// The acquisition page offscreen: its pictures as pure functions of state (pixels), the
// field rules through the controls, and a short real run through cmdPlay against the
// simulator with the real capture and tools, ending in "Ended" and a generated report.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "acquisition/preview_scene.h"
#include "acquisition/qt/acquisition_window.h"
#include "acquisition/qt/run_drawing.h"
#include "acquisition/qt/run_page.h"
#include "acquisition/run/run_fields.h"
#include "acquisition/setup.h"
#include "platform/qt/qt_services.h"
#include "store/run_marks.h"
#include "tests/acquisition/sim_install.h"

using namespace nd;

namespace {

// The real clock, which at each 200 ms wait (the first frame's, among others) can make a
// timer fall due at once, as when a timer's interval comes round while a tick waits; it
// keeps the most timer ticks any one wait saw.
class DueDuringWaitClock : public platform::QtClock {
public:
    void wait(int ms) override {
        if (ms == 200 && nudge) {
            nudge();
        }
        const int before = timeouts;
        QtClock::wait(ms);
        mostInOneWait = std::max(mostInOneWait, timeouts - before);
    }
    std::function<void()> nudge;
    int nudged = 0;
    int timeouts = 0;
    int mostInOneWait = 0;
};

} // namespace

class RunPageTest : public QObject {
    Q_OBJECT

    template <typename T> T* find(QWidget& w, const char* name) {
        auto* c = w.findChild<T*>(name);
        if (!c) {
            qFatal("no control %s", name);
        }
        return c;
    }

    // What a screen reader hears a control called.
    static QString heard(QWidget* w) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }

private slots:
    void picturesArePureFunctionsOfState() {
        const QImage bar = acquisition::DrawProgress(QSize(100, 10), 30, 120);
        QCOMPARE(bar.pixel(10, 5), acquisition::kProgressColour);
        QCOMPARE(bar.pixel(24, 5), acquisition::kProgressColour);
        QCOMPARE(bar.pixel(26, 5), qRgb(255, 255, 255));

        tracking::LiveRecording rec;
        const QImage live = acquisition::DrawLiveResults(QSize(400, 300), rec, 400);
        // The outline: 400 frame pixels right of the centre is 100 picture pixels.
        QVERIFY(live.pixel(299, 150) == acquisition::kOutlineColour ||
                live.pixel(300, 150) == acquisition::kOutlineColour);
        QCOMPARE(live.pixel(200, 150), qRgb(255, 255, 255));

        // A track seen on three frames: its trail in its colour; with the chemotaxis
        // assay on, the spots' outline in red (the left spot's top at 481, 482 of the frame).
        rec.framesRead = 3;
        rec.ring.resize(1);
        rec.ring[0][0] = {400, 600};
        rec.ring[0][1] = {800, 600};
        rec.ring[0][2] = {800, 900};
        const auto c = tracking::TrackColour(0);
        const auto spots = acquisition::SpotOutline({335, 1170, 215, 1035}, 35);
        const QImage trails = acquisition::DrawLiveResults(QSize(400, 300), rec, 400, spots);
        // Whether the colour is within two pixels of (x, y).
        const auto closeBy = [](const QImage& img, int x, int y, QRgb colour) {
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    if (img.pixel(x + dx, y + dy) == colour) {
                        return true;
                    }
                }
            }
            return false;
        };
        const QRgb track = qRgb(c.r, c.g, c.b);
        QVERIFY(closeBy(trails, 150, 150, track));
        QVERIFY(closeBy(trails, 200, 190, track));
        QVERIFY(!closeBy(trails, 150, 200, track));
        QVERIFY(!closeBy(live, 150, 150, track));
        QVERIFY(closeBy(trails, 120, 120, qRgb(255, 0, 0)));
        QVERIFY(!closeBy(live, 120, 120, qRgb(255, 0, 0)));

        tracking::SpeedHistogram h;
        h.counts = {2, 4};
        h.edges = {"0.00", "0.35", "0.70"};
        const QImage histo = acquisition::DrawHistogram(QSize(200, 100), h);
        // The fuller bin's bar reaches higher than the other one.
        const auto barTop = [&](int x) {
            for (int y = 0; y < 100; ++y) {
                if (histo.pixel(x, y) == acquisition::kProgressColour) {
                    return y;
                }
            }
            return 100;
        };
        QVERIFY(barTop(150) < barTop(50));
        QVERIFY(barTop(50) < 100);
    }

    void cycleFieldsFollowTheirRules() {
        testing::SimInstall install;
        device::AppState app;
        app.link.comPort = 0;
        app.link.deviceAddress = "127.0.0.1:1";
        platform::VirtualClock clock;
        platform::ScriptedDialogs dialogs;
        platform::RecordingProcessStarter processes;
        acquisition::AcquisitionWindow w(install.dir.str(), app, &clock, &dialogs, &processes);
        w.load();
        w.screen().nextPage();
        auto* cycle = find<QCheckBox>(w, "chk_cycle");
        auto* period = find<QLineEdit>(w, "txt_mcycle");
        QVERIFY(period->isHidden());
        QTest::mouseClick(cycle, Qt::LeftButton);
        QCOMPARE(cycle->text(), QString("Cycle time"));
        QVERIFY(!period->isHidden());
        // Eight stations of 5 minutes: at least 41 minutes between cycles; 60 or more asks
        // for RToff.
        period->setText("3");
        emit period->editingFinished();
        QCOMPARE(period->text(), QString("41"));
        QCOMPARE(find<QLabel>(w, "lbl_stimated")->text(), QString("Duration = 81 m"));
        period->setText("90");
        emit period->editingFinished();
        QVERIFY(find<QCheckBox>(w, "chk_onlyimg")->isChecked());
        QCOMPARE(dialogs.texts().back(), std::string(acquisition::kLongCycleMessage));

        find<QComboBox>(w, "txtlapse")->setEditText("2000");
        QTest::mouseClick(find<QPushButton>(w, "cmdPlay"), Qt::LeftButton);
        QCOMPARE(dialogs.texts().back(), std::string(acquisition::kLapseTooLong));
        QVERIFY(processes.started.empty());
    }

    void aShortRunThroughTheWindowEndsAndReports() {
#ifdef _WIN32
        QSKIP("the simulator serves its serial side on a pseudo-terminal, which Windows lacks; "
              "the run in a real window under wine records through COM3 instead");
#else
        testing::SimInstall install;
        for (const char* tool : {"chronist", "nemacli"}) {
            testing::InstallApp(install.dir.path(), tool);
        }
        QVERIFY(install.serve({"--travel-ms", "0"}));
        device::AppState app;
        install.useNetwork(app);
        DueDuringWaitClock clock;
        platform::ScriptedDialogs dialogs;
        dialogs.scriptInput("window");
        platform::SpawnProcessStarter processes;
        platform::RecordingFileBrowser browser;
        acquisition::AcquisitionWindow w(install.dir.str(), app, &clock, &dialogs, &processes);
        w.runPage()->setFileBrowser(&browser);
        w.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 1; i < 8; ++i) {
            w.screen().state().stations[static_cast<size_t>(i)] =
                "[" + std::to_string(i + 1) + "] <disabled>";
        }
        w.runPage()->controller().page().autoconnect = false;
        w.screen().nextPage();
        find<QComboBox>(w, "txtlapse")->setEditText("0.1");
        auto* play = find<QPushButton>(w, "cmdPlay");
        // A timer that falls due while a tick waits fires once, when the wait returns: not
        // again and again at 0 ms for as long as the wait lasts.
        auto* acqTimer = w.findChild<QTimer*>("Timeracq");
        for (const char* name : {"Timeracq", "Timer_cycle", "Timer_pipeline"}) {
            QObject::connect(w.findChild<QTimer*>(name), &QTimer::timeout,
                             [&clock] { ++clock.timeouts; });
        }
        clock.nudge = [&] {
            if (w.runPage()->controller().state().acquiring) {
                acqTimer->start(0);
                ++clock.nudged;
            }
        };
        QTest::mouseClick(play, Qt::LeftButton);
        // Captions that change are heard as they are now: Start is heard as Stop while it
        // stops the run, and the time label as the time it shows.
        QTRY_COMPARE_WITH_TIMEOUT(play->text(), QString("Stop"), 30000);
        QCOMPARE(heard(play), QString("Stop"));
        // The run follows "RToff" from the next tick, without a press.
        auto* rtOff = find<QCheckBox>(w, "chk_onlyimg");
        rtOff->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.runPage()->controller().page().rtOff, 5000);
        rtOff->setChecked(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w.runPage()->controller().page().rtOff, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(w, "lbl_time")->text(), QString("Ended"), 90000);
        QCOMPARE(heard(find<QLabel>(w, "lbl_time")), QString("Ended"));
        QCOMPARE(play->text(), QString("Start"));
        QCOMPARE(heard(play), QString("Start"));
        clock.nudge = nullptr;
        QVERIFY(clock.nudged > 0);
        QVERIFY2(clock.mostInOneWait <= 4,
                 qPrintable(QString("%1 timer ticks in one 200 ms wait").arg(clock.mostInOneWait)));
        QCOMPARE(heard(find<QLabel>(w, "lbl_particle")), find<QLabel>(w, "lbl_particle")->text());
        auto* list = find<QListWidget>(w, "List_acqusitions");
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().endsWith("_window_[1]_Station1"));
        QVERIFY(!find<QLabel>(w, "lbl_particle")->text().isEmpty());
        // The live picture shows more than its outline: trails were drawn.
        const QImage live = w.runPage()->liveImage();
        int coloured = 0;
        for (int y = 0; y < live.height(); ++y) {
            for (int x = 0; x < live.width(); ++x) {
                const QRgb p = live.pixel(x, y);
                coloured += p != qRgb(255, 255, 255) && qRed(p) != qGreen(p);
            }
        }
        QVERIFY(coloured > 20);

        QTest::mouseClick(find<QPushButton>(w, "cmdreport"), Qt::LeftButton);
        QVERIFY(find<QWidget>(w, "Frame_report")->isVisible());
        QTest::mouseClick(find<QPushButton>(w, "cmd_generate"), Qt::LeftButton);
        QCOMPARE(browser.opened.size(), size_t(1));
        QVERIFY(std::filesystem::exists(browser.opened[0]));
        QVERIFY(!find<QWidget>(w, "Frame_report")->isVisible());
        QCOMPARE(processes.running(), 0);
#endif
    }

    // Closing the screen during a run asks first: No keeps the screen and the run, Yes
    // stops the run as Stop does, ending its capture and tools, and then closes. A screen
    // that goes without a close (the program deleting it) still ends what its run started.
    void closingDuringARunAsksAndStops() {
#ifdef _WIN32
        QSKIP("the simulator serves its serial side on a pseudo-terminal, which Windows lacks");
#else
        testing::SimInstall install;
        for (const char* tool : {"chronist", "nemacli"}) {
            testing::InstallApp(install.dir.path(), tool);
        }
        QVERIFY(install.serve({"--travel-ms", "0"}));
        device::AppState app;
        install.useNetwork(app);
        platform::QtClock clock;
        platform::ScriptedDialogs dialogs;
        platform::SpawnProcessStarter processes;
        // Starts a one-station run on a new screen and returns once its capture runs.
        auto startRun = [&](const char* name) {
            dialogs.scriptInput(name);
            auto w = std::make_unique<acquisition::AcquisitionWindow>(install.dir.str(), app,
                                                                      &clock, &dialogs, &processes);
            w->load();
            w->show();
            if (!QTest::qWaitForWindowExposed(w.get())) {
                return std::unique_ptr<acquisition::AcquisitionWindow>();
            }
            for (int i = 1; i < 8; ++i) {
                w->screen().state().stations[static_cast<size_t>(i)] =
                    "[" + std::to_string(i + 1) + "] <disabled>";
            }
            w->runPage()->controller().page().autoconnect = false;
            w->screen().nextPage();
            find<QComboBox>(*w, "txtlapse")->setEditText("1");
            auto* play = find<QPushButton>(*w, "cmdPlay");
            QTest::mouseClick(play, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return play->text() == "Stop" && processes.running() > 0; },
                                 30000)) {
                return std::unique_ptr<acquisition::AcquisitionWindow>();
            }
            return w;
        };

        auto w = startRun("closing");
        QVERIFY(w);
        bool closed = false;
        w->onClosed = [&] { closed = true; };
        auto* play = find<QPushButton>(*w, "cmdPlay");
        dialogs.scriptAnswer(platform::Answer::No);
        w->close();
        QCOMPARE(dialogs.records().back().text, std::string(acquisition::kStopOnCloseQuestion));
        QCOMPARE(dialogs.records().back().buttons, platform::Buttons::YesNo);
        QVERIFY(w->isVisible());
        QVERIFY(!closed);
        QCOMPARE(play->text(), QString("Stop"));

        dialogs.scriptAnswer(platform::Answer::Yes);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->runPage()->controller().phase(), acquisition::RunPhase::Idle);
        QCOMPARE(play->text(), QString("Start"));
        QCOMPARE(processes.running(), 0);
        w.reset();

        w = startRun("deleted");
        QVERIFY(w);
        w.reset();
        QCOMPARE(processes.running(), 0);

        // The system ends the session (a restart for updates): the run stops without a
        // question and its folder says so.
        w = startRun("restart");
        QVERIFY(w);
        const size_t asked = dialogs.records().size();
        const std::string folder = w->runPage()->controller().state().acquisitionFolder;
        w->sessionEnding();
        QCOMPARE(w->runPage()->controller().phase(), acquisition::RunPhase::Idle);
        QCOMPARE(dialogs.records().size(), asked);
        QCOMPARE(processes.running(), 0);
        const auto mark = store::ReadRunState(folder);
        QVERIFY(mark);
        QCOMPARE(static_cast<int>(mark->mark), static_cast<int>(store::RunMark::Stopped));
#endif
    }
};

QTEST_MAIN(RunPageTest)
#include "run_page_test.moc"
