// The acquisition window offscreen, driven through its objectNames: a training on a
// simulated preview from New to TEST TRAINING with the real image tools, the page
// switches, and the drawing of the preview checked pixel by pixel.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <cmath>

#include "acquisition/preview_scene.h"
#include "acquisition/qt/acquisition_window.h"
#include "acquisition/qt/preview_widget.h"
#include "platform/plain_services.h"
#include "tests/acquisition/sim_install.h"
#include "tests/support/test_doubles.h"
#include "training/qt/overlay_painter.h"
#include "util/text_file.h"

using namespace nd;

class AcquisitionWindowTest : public QObject {
    Q_OBJECT

    template <typename T> T* find(QWidget& w, const char* name) {
        auto* c = w.findChild<T*>(name);
        if (!c) {
            qFatal("no control %s", name);
        }
        return c;
    }
    static void clickLabel(QLabel* l) { QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(2, 2)); }
    // A press as a screen reader makes it: the control's press action, found by its name.
    static bool pressHeard(QWidget* w, const QString& name) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (face == nullptr || face->text(QAccessible::Name) != name ||
            face->actionInterface() == nullptr ||
            !face->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction())) {
            return false;
        }
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    // What a screen reader hears a control called.
    static QString heard(QWidget* w) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }

private slots:
    void trainingFromNewToTestTraining() {
        testing::SimInstall install;
        std::string err;
        const auto acq = install.dir / "acq";
        QCOMPARE(
            simtest::runSim({"record", "--out", acq.string(), "--frames", "1", "--station", "2",
                             "--seed", "3", "--truth", (install.dir / "truth.csv").string()},
                            err),
            0);
        std::filesystem::copy_file(acq / "img" / "c1_1_1_1f0.jpg", install.dir / "preview.jpg");
        std::vector<std::pair<double, double>> truth;
        auto lines = util::ReadLines(install.dir / "truth.csv");
        for (size_t i = 1; i < lines->size(); ++i) {
            int frame = 0, station = 0, animal = 0, moving = 0;
            double x = 0, y = 0, speed = 0;
            if (std::sscanf((*lines)[i].c_str(), "%d,%d,%d,%lf,%lf,%d,%lf", &frame, &station,
                            &animal, &x, &y, &moving, &speed) == 7 &&
                frame == 0) {
                truth.emplace_back(std::round(x), std::round(y));
            }
        }
        QVERIFY(truth.size() >= 5);

        device::AppState app;
        app.link.comPort = 0;
        app.link.deviceAddress = "127.0.0.1:1"; // nothing listens: captures fail at once
        platform::SpawnProcessStarter processes;
        testing::ChildAwareClock clock(processes);
        platform::ScriptedDialogs dialogs;
        acquisition::AcquisitionWindow w(install.dir.str(), app, &clock, &dialogs, &processes);
        bool closed = false;
        w.onClosed = [&] { closed = true; };
        w.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.screen().showPreview((install.dir / "preview.jpg").string());

        auto* clear = find<QPushButton>(w, "cmd_clear");
        auto* detect = find<QPushButton>(w, "cmd_detect");
        QCOMPARE(clear->text(), QString("New"));
        QCOMPARE(heard(clear), QString("New"));
        dialogs.scriptAnswer(platform::Answer::Yes);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(clear->text(), QString("Cancel"));
        QCOMPARE(detect->text(), QString("APPLY"));
        QCOMPARE(heard(clear), QString("Cancel")); // heard as it reads now
        QCOMPARE(heard(detect), QString("APPLY"));
        QVERIFY(!find<QPushButton>(w, "cmd_focus")->isEnabled());

        auto* picture = w.preview();
        for (size_t i = 0; i < 5; ++i) {
            QTest::mouseClick(picture, Qt::LeftButton, {},
                              picture->toWidget(truth[i].first, truth[i].second));
        }
        QCOMPARE(w.screen().training().view().count(), 5);
        QTest::mouseClick(detect, Qt::LeftButton);
        QCOMPARE(clear->text(), QString("OK"));
        QVERIFY(install.dir.exists("descriptor.txt"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(clear->text(), QString("New"));
        QCOMPARE(detect->text(), QString("TEST TRAINING"));
        QTest::mouseClick(detect, Qt::LeftButton);
        const auto found = w.screen().training().overlay().rects;
        QVERIFY2(found.size() >= 5, "TEST TRAINING marked the worms");

        // The first worm's detection square is drawn in red on the picture.
        const QImage shown = picture->picture();
        const auto& r = found.front();
        const QPoint corner = picture->toWidget(r.x, r.y + r.h / 2) - picture->toWidget(0, 0);
        bool red = false;
        for (int dx = -2; dx <= 2 && !red; ++dx) {
            const QColor c = shown.pixelColor(corner.x() + dx, corner.y());
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
        QVERIFY2(red, "a red detection square");

        // "Auto" beside "New" picks the worms itself and selects them as clicks would.
        auto* autoPick = find<QPushButton>(w, "cmd_auto");
        QCOMPARE(heard(autoPick), QString("Auto"));
        QTest::mouseClick(autoPick, Qt::LeftButton);
        QCOMPARE(clear->text(), QString("Cancel"));
        QCOMPARE(detect->text(), QString("APPLY"));
        QVERIFY(w.screen().training().view().count() >= 5);
        QCOMPARE(w.screen().training().overlay().rects.size(),
                 std::size_t(w.screen().training().view().count()));
        QTest::mouseClick(clear, Qt::LeftButton); // Cancel
        QCOMPARE(clear->text(), QString("New"));

        // "Next >" saves the parameters and shows the acquisition page; "< Back" returns.
        // Both links work for a screen reader (pressed by name) and from the keyboard too.
        std::filesystem::remove(install.dir / "training.dat");
        QVERIFY(pressHeard(find<QLabel>(w, "lbl_next"), "Next >"));
        auto* pages = w.findChild<QStackedWidget*>();
        QCOMPARE(pages->currentWidget()->objectName(), QString("frm_acquisition_page"));
        QVERIFY(install.dir.exists("training.dat"));
        QCOMPARE(find<QPushButton>(w, "cmdPlay")->text(), QString("Start"));
        auto* back2 = find<QLabel>(w, "lbl_back2");
        QCOMPARE(QAccessible::queryAccessibleInterface(back2)->role(), QAccessible::Link);
        back2->setFocus();
        QTest::keyClick(back2, Qt::Key_Space);
        QCOMPARE(pages->currentWidget()->objectName(), QString("frm_preview"));
        clickLabel(find<QLabel>(w, "lbl_next"));
        QCOMPARE(pages->currentWidget()->objectName(), QString("frm_acquisition_page"));
        clickLabel(back2);
        QCOMPARE(pages->currentWidget()->objectName(), QString("frm_preview"));
        // The screen closes once the press has returned; the launcher is told.
        clickLabel(find<QLabel>(w, "lbl_back"));
        QTRY_VERIFY(closed);
    }

    // A close while TEST TRAINING waits for its tools is carried out once the press has
    // returned: the window is not torn down under the press, and the press's finds stay.
    void aCloseDuringTestTrainingComesAfterIt() {
        testing::SimInstall install;
        std::string err;
        const auto acq = install.dir / "acq";
        QCOMPARE(simtest::runSim({"record", "--out", acq.string(), "--frames", "1", "--station",
                                  "2", "--seed", "3"},
                                 err),
                 0);
        std::filesystem::copy_file(acq / "img" / "c1_1_1_1f0.jpg", install.dir / "preview.jpg");
        device::AppState app;
        app.link.comPort = 0;
        app.link.deviceAddress = "127.0.0.1:1";
        platform::SpawnProcessStarter processes;
        testing::ChildAwareClock clock(processes);
        platform::ScriptedDialogs dialogs;
        acquisition::AcquisitionWindow w(install.dir.str(), app, &clock, &dialogs, &processes);
        bool closed = false;
        w.onClosed = [&] { closed = true; };
        w.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.screen().showPreview((install.dir / "preview.jpg").string());
        auto* detect = find<QPushButton>(w, "cmd_detect");
        QCOMPARE(detect->text(), QString("TEST TRAINING"));

        int closesAsked = 0;
        bool closedInside = false;
        clock.onEvents = [&] {
            if (closesAsked++ == 0) {
                w.close(); // the operator closes the window while the tools run
                closedInside = closed;
            }
            QCoreApplication::processEvents();
        };
        QTest::mouseClick(detect, Qt::LeftButton);
        QVERIFY(closesAsked > 1); // the press waited on after the close
        QVERIFY(!closedInside);
        QVERIFY(!closed);
        QVERIFY2(!w.screen().training().overlay().rects.empty(), "the press's finds are kept");
        QTRY_VERIFY(closed);
        clock.onEvents = nullptr;
    }

    // A red pixel within two pixels of (x, y) on the row.
    static bool RedNear(const QImage& img, int x, int y) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = img.pixelColor(x + dx, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                return true;
            }
        }
        return false;
    }

    void previewDrawingIsAPureFunctionOfState() {
        acquisition::PreviewInputs in;
        in.shown = acquisition::PreviewShown::Picture;
        in.window = {335, 1170, 215, 1035};
        in.spotsPercent = 35;
        QImage gray(1600, 1200, QImage::Format_RGB32);
        gray.fill(QColor(90, 90, 90));
        const QImage img =
            overlay::RenderPicture(gray, acquisition::ComposePreview(in), {1600, 1200});
        // The plate ellipse at its left and bottom edges, the spots' outline at the
        // window's left edge, the picture elsewhere.
        QVERIFY(RedNear(img, 335, 625));
        QVERIFY(RedNear(img, 1170, 625));
        QVERIFY(RedNear(img, 481, 482)); // top of the left spot, away from the plate ellipse
        QVERIFY(!RedNear(img, 600, 625));
        QCOMPARE(img.pixelColor(752, 625), QColor(90, 90, 90));

        // A run's trails over the frame, in the track's colour.
        tracking::LiveRecording rec;
        rec.framesRead = 2;
        rec.ring.resize(1);
        rec.ring[0][0] = {400, 600};
        rec.ring[0][1] = {800, 600};
        in.trails = acquisition::LiveTrails(rec, 3);
        const auto c = tracking::TrackColour(0);
        const QImage tracked =
            overlay::RenderPicture(gray, acquisition::ComposePreview(in), {1600, 1200});
        QCOMPARE(tracked.pixelColor(600, 600), QColor(c.r, c.g, c.b));
        QCOMPARE(tracked.pixelColor(600, 560), QColor(90, 90, 90));

        in.indicatorCounter = 8;
        const QImage moving =
            overlay::RenderPicture(gray, acquisition::ComposePreview(in), {1600, 1200});
        QCOMPARE(moving.pixelColor(860, 600), QColor(200, 200, 200)); // b = 1, angle 0
        QCOMPARE(moving.pixelColor(800, 660), QColor(200, 200, 200)); // b = 3, angle 90
        QVERIFY(!RedNear(moving, 335, 625));                          // no plate while moving
        QCOMPARE(moving.pixelColor(600, 600), QColor(90, 90, 90));    // nor trails
    }
};

QTEST_MAIN(AcquisitionWindowTest)
#include "acquisition_window_test.moc"
