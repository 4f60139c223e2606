// The workbench window driven offscreen through its controls' names, on a recording of
// the simulator reprocessed by nemacli, with the real image tools for the z-stack.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "platform/qt/qt_services.h"
#include "platform/test_doubles.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "workbench/qt/workbench_drawing.h"
#include "workbench/qt/workbench_window.h"

using namespace nd;
namespace fs = std::filesystem;

class WorkbenchWindowTest : public QObject {
    Q_OBJECT

    template <typename T> static T* child(QWidget& w, const char* name) {
        T* found = w.findChild<T*>(name);
        if (found == nullptr)
            qFatal("control %s not found", name);
        return found;
    }

    static void doubleClick(QListWidget* list, const QString& text) {
        const auto items = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(!items.isEmpty(), qPrintable(text));
        emit list->itemDoubleClicked(items.front());
    }

private slots:
    void browseLoadPlotAndExportTheZStack() {
        testing::TempDir install("wb_window");
        // The installation folder holds the tools beside the projects.
        for (const char* tool : {"picdec", "layermix", "blobscan"}) {
            testing::InstallApp(install.path(), tool);
        }
        const fs::path acq = install / "plates" / "acq1";
        QCOMPARE(testing::RunApp("ruvari8-sim", {"record", "--out", acq.string(), "--frames", "25"})
                     .status,
                 0);
        install.write(
            "plates/acq1/training.dat",
            "xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\n"
            "tl 6.8\r\nth 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt "
            "31.25\r\nmm 35\r\n");
        QCOMPARE(testing::RunApp("nemacli", {"reprocess", acq.string()}).status, 0);

        platform::VirtualClock clock;
        clock.onEvents = [] { QCoreApplication::processEvents(); };
        platform::ScriptedDialogs dialogs;
        platform::QtProcessStarter starter;
        platform::RecordingFileBrowser browser;
        workbench::WorkbenchWindow window(install.str(), clock, dialogs, starter, browser);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        QCOMPARE(window.windowTitle(), QString("Plate Reanalysis"));

        child<QPushButton>(window, "cmd_dir")->click();
        auto* projects = child<QListWidget>(window, "List_project");
        QVERIFY(projects->isVisible());
        QVERIFY(
            projects->findItems("picdec", Qt::MatchExactly).isEmpty()); // programs are no projects
        doubleClick(projects, "plates");
        auto* acquisitions = child<QListWidget>(window, "List_subproject");
        QVERIFY(acquisitions->isVisible());
        QCOMPARE(acquisitions->item(0)->text(), QString(".."));
        doubleClick(acquisitions, "acq1");
        auto* loadTimer = window.findChild<QTimer*>("Timer_loadimg");
        QVERIFY(loadTimer && loadTimer->isActive());
        QCOMPARE(loadTimer->interval(), 500);
        loadTimer->start(0); // the 500 ms are the timer's own; the test does not sit through them
        QTRY_COMPARE(child<QLineEdit>(window, "txt_ip1")->text(), QString("1.1.1.1"));
        QCOMPARE(child<QLineEdit>(window, "txt_filepj")->text(),
                 QString::fromStdString("plates") + QDir::separator() + "acq1");

        child<QPushButton>(window, "cmd_load")->click();
        child<QPushButton>(window, "cmd_wormtrails")->click();
        QVERIFY(child<QLabel>(window, "Label_histo")->isVisible());
        QVERIFY(!child<QLabel>(window, "Picture3")->pixmap().isNull());
        QVERIFY(child<QLabel>(window, "lbl_particle")->text() != "-");
        QVERIFY(child<QLabel>(window, "lbl_speed")->text() != "-");
        QCOMPARE(child<QPushButton>(window, "cmd_wormtrails")->text(), QString("Plot Results"));
        QVERIFY(child<QPushButton>(window, "cmd_exportbmp")->isVisible());

        // The z-stack runs as a real batch; the monitor follows it on its timer.
        clock.setRealYieldMs(100);
        QAction* zstack = window.findChild<QAction*>("mn_zstack");
        QVERIFY(zstack);
        zstack->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.controller().jobFinished(), 60000);
        QVERIFY(fs::file_size(acq / "zstack.bmp") > 1000);
        QVERIFY(!fs::exists(acq / "zstack.pgm"));
        QCOMPARE(window.controller().view().progress, 300);

        // Report... writes the report beside the acquisition folder and its chart.
        child<QPushButton>(window, "cmd_report_calc")->click();
        const std::string report = window.controller().lastReport();
        QVERIFY(fs::exists(report));
        QVERIFY(fs::exists(report.substr(0, report.size() - 4) + ".svg"));
        QCOMPARE(browser.opened.back(), report);
        window.close();
    }

    // Drawings are functions of state: the plate outline's marks and a track line land on
    // the pixels the 1600 x 1200 image coordinates name, whatever the viewer's size.
    void viewerDrawingPlacesOverlaysInImageCoordinates() {
        workbench::ViewerScene scene;
        scene.plate = {400, 1200, 200, 1000};
        scene.lines.push_back({0, 1100, 1600, 1100, {0, 255, 0}, 1});
        const QImage image = workbench::RenderViewer(scene, QSize(800, 600));
        QCOMPARE(image.pixelColor(400, 550), QColor(0, 255, 0)); // the line near the bottom
        QCOMPARE(image.pixelColor(200, 300).rgb(),
                 QColor(Qt::black).rgb()); // left edge of the outline
        QCOMPARE(image.pixelColor(400, 100).rgb(), QColor(Qt::black).rgb()); // top of the outline
        QCOMPARE(image.pixelColor(400, 200).rgb(), QColor(Qt::white).rgb()); // inside stays clear

        workbench::Histogram h{{0, 3, 10, 0, 1}, {0, 0.45, 0.9, 1.35, 1.8}, 10, 2};
        const QImage histogram = workbench::RenderHistogram(h, QSize(250, 140), '.');
        // Class 2 (10 animals) reaches the top of the drawing space, class 0 has no bar.
        const auto x = [](double v) { return static_cast<int>((v + 5) / 60.0 * 250); };
        QCOMPARE(histogram.pixelColor(x(25), 40), QColor(200, 200, 200));
        QCOMPARE(histogram.pixelColor(x(5), 40), QColor(Qt::white));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WorkbenchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "workbench_window_test.moc"
