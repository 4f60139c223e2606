// The batch screen driven through its controls' names, offscreen, with the real picdec:
// LOAD, verification and the activity processing of a small recording; and the picture
// drawing checked pixel by pixel.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "batch/qt/batch_screen.h"
#include "batch/qt/picture_render.h"
#include "platform/plain_services.h"
#include "platform/qt/qt_services.h"
#include "tests/batch/batch_fixture.h"
#include "tests/support/child_clocks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

using namespace nd;
namespace fs = std::filesystem;

class BatchScreenTest : public QObject {
    Q_OBJECT

    template <typename T> static T* child(QWidget& w, const char* name) {
        T* found = w.findChild<T*>(name);
        if (found == nullptr) {
            qFatal("control %s not found", name);
        }
        return found;
    }
    static void type(QLineEdit* e, const QString& text) {
        e->selectAll();
        QTest::keyClicks(e, text);
    }

private slots:
    void loadVerifyAndProcessARecording() {
        testing::TempDir install("batch_screen"), acq("batch_screen_acq");
        testing::InstallApp(install.path(), "picdec");
        const std::string img = testing::RecordFrames(acq.path(), 12);
        QVERIFY(!img.empty());

        // picdec runs for real: each wait lets it finish first, so a converter slowed by a
        // loaded machine (or by wine starting it) is not given up on the screen's own
        // one-second limit, and the activity equals nemacli's.
        platform::SpawnProcessStarter starter;
        testing::ChildrenFirstClock clock(starter);
        clock.onEvents = [] { QCoreApplication::processEvents(); };
        platform::ScriptedDialogs dialogs;
        batch::BatchScreen screen(install.str(), clock, dialogs, starter);
        screen.show();
        QCOMPARE(screen.windowTitle(), QString("Form1"));
        QCOMPARE(child<QLineEdit>(screen, "txt_file")->text(), QString("c192_168_1_61f0.jpg"));
        QCOMPARE(child<QPushButton>(screen, "cmd_filtrar")->text(),
                 QString("Filtrar Archivos con errores"));
        QCOMPARE(child<QCheckBox>(screen, "chk_micro")->text(), QString("Microbeam mode"));
        QCOMPARE(child<QTimer>(screen, "Timer2")->interval(), 100);
        for (const char* name : {"cmd_dir", "txt_x1", "Dir_list1", "Picture1", "cmd_stop"}) {
            QAccessibleInterface* face =
                QAccessible::queryAccessibleInterface(child<QWidget>(screen, name));
            QVERIFY2(face != nullptr && !face->text(QAccessible::Name).isEmpty(), name);
        }

        // The folder list shows and hides.
        auto* dir = child<QPushButton>(screen, "cmd_dir");
        dir->click();
        QVERIFY(child<QWidget>(screen, "Dir_list1")->isVisible());
        QCOMPARE(dir->text(), QString("Ok"));
        dir->click();
        QVERIFY(!child<QWidget>(screen, "Dir_list1")->isVisible());

        type(child<QLineEdit>(screen, "txt_file"), QString::fromStdString(img));
        child<QPushButton>(screen, "cmd_load")->click();
        QCOMPARE(child<QLineEdit>(screen, "txt_x1")->text(), QString("335"));
        QCOMPARE(screen.controller().picture().kind, batch::PictureState::Kind::Frame);

        child<QPushButton>(screen, "cmd_filtrar")->click();
        QVERIFY(install.exists("verificador.txt"));
        QCOMPARE(child<QLineEdit>(screen, "txt_current")->text(), QString("11"));
        QVERIFY(dialogs.texts().empty()); // a clean recording: no question

        auto* process = child<QPushButton>(screen, "cmd_process");
        process->click();
        QCOMPARE(process->text(), QString("STOP"));
        QTRY_COMPARE_WITH_TIMEOUT(process->text(), QString("Process"), 30000);
        QCOMPARE(child<QLineEdit>(screen, "txt_current")->text(), QString("11"));
        const auto cli = testing::RunApp("nemacli", {"activity", img, "--max", "10"});
        const std::string shown =
            "ACTIVITY= " + child<QLineEdit>(screen, "txt_activity")->text().toStdString();
        QVERIFY2(cli.out.find(shown + "\n") != std::string::npos ||
                     cli.out.find(shown + "\r\n") != std::string::npos,
                 (shown + " not in nemacli's output: " + cli.out).c_str());
        screen.close();
    }

    void closingDuringAVerificationWaitsForItToEnd() {
        testing::TempDir install("batch_close"), acq("batch_close_acq");
        const std::string img = testing::RecordFrames(acq.path(), 12);
        platform::VirtualClock clock;
        platform::ScriptedDialogs dialogs;
        platform::RecordingProcessStarter starter;
        batch::BatchScreen screen(install.str(), clock, dialogs, starter);
        int closed = 0;
        screen.onClosed = [&] { ++closed; };
        screen.show();
        clock.onEvents = [&] {
            QVERIFY(!screen.close()); // refused while the verification runs
            QCOMPARE(closed, 0);
        };
        type(child<QLineEdit>(screen, "txt_file"), QString::fromStdString(img));
        child<QPushButton>(screen, "cmd_filtrar")->click();
        // The close stopped the verification and was carried out once it returned.
        QCOMPARE(closed, 1);
        QVERIFY(!screen.isVisible());
        QCOMPARE(child<QLineEdit>(screen, "txt_current")->text(), QString("0"));
        QVERIFY(dialogs.texts().empty());
    }

    void pictureDrawing() {
        // A frame with the plate outline: red marks on the ellipse, the frame elsewhere.
        testing::TempDir dir("batch_render");
        QImage frame(1600, 1200, QImage::Format_RGB32);
        frame.fill(QColor(60, 60, 60));
        batch::PictureState s;
        s.kind = batch::PictureState::Kind::Frame;
        s.outline = true;
        s.region = {400, 1200, 200, 1000};
        const QImage framed = batch::RenderPicture(s, QSize(800, 600), frame);
        QCOMPARE(framed.pixelColor(200, 300), QColor(Qt::red));    // left end of the middle row
        QCOMPARE(framed.pixelColor(600, 300), QColor(Qt::red));    // right end
        QCOMPARE(framed.pixelColor(400, 300), QColor(60, 60, 60)); // plate centre

        // A gray picture, one unit per pixel, active positions marked 2 x 2 in red.
        batch::PictureState g;
        g.kind = batch::PictureState::Kind::Gray;
        g.width = 200;
        g.height = 150;
        g.gray = std::string(30000, static_cast<char>(77));
        g.marks.assign(batch::kLastPosition, 0);
        g.marks[201] = 3; // position 202: column 1, row 1; drawn at twice the size
        const QImage gray = batch::RenderPicture(g, QSize(400, 300), QImage());
        QCOMPARE(gray.pixelColor(2, 2), QColor(Qt::red));
        QCOMPARE(gray.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(gray.pixelColor(6, 2), QColor(77, 77, 77));
        QCOMPARE(gray.pixelColor(1, 1), QColor(77, 77, 77));
        QCOMPARE(gray.pixelColor(399, 299), QColor(77, 77, 77));
    }
};

QTEST_MAIN(BatchScreenTest)
#include "batch_screen_test.moc"
