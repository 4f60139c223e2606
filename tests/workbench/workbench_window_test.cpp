// The workbench window driven offscreen through its controls' names, on a recording of
// the simulator reprocessed by nemacli, with the real image tools for the z-stack.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/qt/qt_services.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"
#include "workbench/qt/workbench_drawing.h"
#include "workbench/qt/workbench_window.h"

using namespace nd;
namespace fs = std::filesystem;

namespace {

const char kTraining[] =
    "xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\n"
    "tl 6.8\r\nth 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt "
    "31.25\r\nmm 35\r\n";

// The real starter, with a look at every command line before it runs.
class WatchedStarter : public platform::ProcessStarter {
public:
    bool start(const platform::CommandLine& command) override {
        if (onStart)
            onStart(command);
        return real_.start(command);
    }
    int endStarted(const std::string& programFileName) override {
        ended.push_back(programFileName);
        return real_.endStarted(programFileName);
    }
    std::function<void(const platform::CommandLine&)> onStart;
    std::vector<std::string> ended;

private:
    platform::QtProcessStarter real_;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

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

    // What a screen reader hears a control called.
    static QString heard(QWidget* w) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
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
        install.write("plates/acq1/training.dat", kTraining);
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
        // The figures are heard as shown, not as the "-" they began with; controls without
        // a caption keep their names.
        for (const char* name : {"lbl_particle", "lbl_speed", "lbl_distance", "lbl_turnings"}) {
            auto* figure = child<QLabel>(window, name);
            QCOMPARE(heard(figure), figure->text());
        }
        QCOMPARE(heard(child<QLabel>(window, "lbl_particle_caption")), QString("#Particles:"));
        QCOMPARE(heard(child<QLabel>(window, "Picture3")), QString("Picture3"));
        QCOMPARE(heard(child<QListWidget>(window, "List_subproject")), QString("List_subproject"));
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
        // With "Centroid speed column" checked, the next report has it as its last column.
        QAction* centroid = window.findChild<QAction*>("mn_centroidspeed");
        QVERIFY(centroid && centroid->isCheckable() && !centroid->isChecked());
        centroid->trigger();
        QVERIFY(centroid->isChecked());
        const auto header = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            std::string line;
            for (int i = 0; i < 6 && std::getline(in, line);)
                ++i;
            return line;
        };
        QVERIFY(header(report).find("Centroid_speed") == std::string::npos);
        child<QPushButton>(window, "cmd_report_calc")->click();
        QVERIFY(header(window.controller().lastReport()).find(";Centroid_speed[mm/s]\r") !=
                std::string::npos);
        // "Chemotaxis spots in animals" is a check entry beside it that the report follows.
        QAction* clumps = window.findChild<QAction*>("mn_countclumps");
        QVERIFY(clumps && clumps->isCheckable() && !clumps->isChecked());
        clumps->trigger();
        QVERIFY(clumps->isChecked() && window.controller().view().countClumps);
        clumps->trigger();
        QVERIFY(!window.controller().view().countClumps);

        // Plot Results pressed while LOAD waits in the mode's "Connecting" pause: the
        // playback runs inside the pause, and the load that goes on after it leaves its
        // trails and figures (they were cleared before the pause, not after).
        int plotsPressed = 0;
        clock.onEvents = [&] {
            if (plotsPressed == 0 && !clock.waits().empty() && clock.waits().back() == 300) {
                ++plotsPressed;
                child<QPushButton>(window, "cmd_wormtrails")->click();
            }
            QCoreApplication::processEvents();
        };
        child<QPushButton>(window, "cmd_load")->click();
        clock.onEvents = [] { QCoreApplication::processEvents(); };
        QCOMPARE(plotsPressed, 1);
        QVERIFY(child<QLabel>(window, "lbl_particle")->text() != "-");
        QVERIFY(child<QLabel>(window, "Label_histo")->isVisible());

        // A close during any wait of a handler, here the mode switch's, which runs with no
        // job busy, is carried out once the handler has returned, not under it.
        bool closed = false, closedInside = false;
        int closesAsked = 0;
        window.onClosed = [&] { closed = true; };
        clock.onEvents = [&] {
            if (closesAsked++ == 0) {
                window.close();
                closedInside = closed;
            }
            QCoreApplication::processEvents();
        };
        child<QRadioButton>(window, "Opt_acq_1")->click();
        QVERIFY(closesAsked > 0);
        QVERIFY(!closedInside);
        QVERIFY(!closed);
        QCOMPARE(window.controller().view().mode, 1); // the switch itself went through
        QTRY_VERIFY(closed);
        QVERIFY(!window.isVisible());
        clock.onEvents = nullptr;
    }

    // The menus and captions as the screen's own: "Credits" opens the About screen, and a
    // click on the parameter panel's "GaussSigma" caption leaves the workbench.
    // The training warning is the longest message the panel shows; it must wrap, not
    // make the window wider than a 1280-pixel screen.
    void aLongMessageLeavesTheWindowItsWidth() {
        testing::TempDir install("wb_message");
        platform::VirtualClock clock;
        platform::ScriptedDialogs dialogs;
        platform::RecordingProcessStarter starter;
        platform::RecordingFileBrowser browser;
        workbench::WorkbenchWindow window(install.str(), clock, dialogs, starter, browser);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        QCoreApplication::processEvents();
        const int width = window.width();
        QVERIFY(width <= 1280);
        auto* message = child<QLabel>(window, "lbl_messages");
        child<QFrame>(window, "Frame_message")->show();
        QCoreApplication::processEvents();
        window.layout()->activate();
        const int least = window.minimumSizeHint().width();
        message->setText(
            "19 detections per frame but 16 animals tracked for 10 frames or more, and 86 "
            "track numbers in 91 frames: the animals are cut into pieces; make a training on "
            "this plate");
        QCoreApplication::processEvents();
        window.layout()->activate();
        QCOMPARE(window.minimumSizeHint().width(), least);
        QCOMPARE(window.width(), width);
    }

    void creditsAndGaussSigmaLeadOut() {
        testing::TempDir install("wb_leave");
        platform::VirtualClock clock;
        clock.onEvents = [] { QCoreApplication::processEvents(); };
        platform::ScriptedDialogs dialogs;
        platform::RecordingProcessStarter starter;
        platform::RecordingFileBrowser browser;
        workbench::WorkbenchWindow window(install.str(), clock, dialogs, starter, browser);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        bool closed = false;
        window.onClosed = [&] { closed = true; };
        window.show();

        window.findChild<QAction*>("mn_credits")->trigger();
        auto* about = window.findChild<QDialog*>("About");
        QVERIFY(about != nullptr);
        QVERIFY(about->isVisible());
        about->close();

        // The links between the panels are pressed by name, as a screen reader does.
        auto pressHeard = [](QWidget* w, const QString& name) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            QVERIFY(face != nullptr);
            QCOMPARE(face->text(QAccessible::Name), name);
            QCOMPARE(face->role(), QAccessible::Link);
            QVERIFY(face->actionInterface() != nullptr);
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };
        pressHeard(child<QLabel>(window, "lbl_reprocess"), "Reprocess >");
        QVERIFY(child<QWidget>(window, "frm_preview")->isVisible());
        pressHeard(child<QLabel>(window, "lbl_back"), "< Back");
        QVERIFY(!child<QWidget>(window, "frm_preview")->isVisible());
        window.controller().showReprocessPanel();
        window.controller().parameterPanel().toggleManualPanel(); // the rows with GaussSigma
        window.refresh();
        auto* gauss = child<QLabel>(window, "lbl_gausssigma");
        QCOMPARE(gauss->text(), QString("GaussSigma"));
        QVERIFY(gauss->isVisible());
        QTest::mouseClick(gauss, Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(closed);
        QVERIFY(!window.isVisible());
    }

    // Mass reprocessing of three recordings with the real batch and the window's own
    // monitor timer: the progress follows each batch, each acquisition is done as soon as
    // its batch reports its end (the wait's cap is about 60 s), and a batch starts only once
    // the one before has ended.
    void massReprocessingFollowsEachBatchOnTheMonitor() {
        testing::TempDir install("wb_mass");
        for (const char* tool : {"picdec", "layermix", "blobscan"})
            testing::InstallApp(install.path(), tool);
        QStringList names;
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "acq" + std::to_string(i);
            const fs::path acq = install / "plates" / name;
            QCOMPARE(testing::RunApp("ruvari8-sim", {"record", "--out", acq.string(), "--frames",
                                                     "6", "--seed", std::to_string(i)})
                         .status,
                     0);
            install.write("plates/" + name + "/training.dat", kTraining);
            names << QString::fromStdString(name);
        }

        platform::VirtualClock clock;
        // Each 100 ms the program waits yields 20 real ones: the batch's tools run meanwhile.
        clock.setRealYieldMs(20);
        platform::ScriptedDialogs dialogs;
        WatchedStarter starter;
        platform::RecordingFileBrowser browser;
        workbench::WorkbenchWindow window(install.str(), clock, dialogs, starter, browser);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();

        // What the batches did, as seen between the program's waits. Times are the program's
        // (virtual): an entry that missed its batch's end waits the whole cap of 60000 ms.
        const fs::path progressFile = install / "cmdout.dat";
        int batches = 0;
        long long endedAtMs = -1;      // when the running batch wrote its end
        int progressShown = 0;         // the highest progress shown while it ran
        std::vector<long long> lateMs; // per batch: from its end to the next step of the run
        std::vector<int> progressPerBatch;
        QStringList faults;
        clock.onEvents = [&] {
            QCoreApplication::processEvents();
            if (batches > 0 && endedAtMs < 0 && ReadText(progressFile).rfind("300", 0) == 0)
                endedAtMs = clock.nowMs();
            if (window.controller().view().progressVisible)
                progressShown = std::max(progressShown, window.controller().view().progress);
        };
        const auto batchDone = [&] {
            lateMs.push_back(endedAtMs < 0 ? -1 : clock.nowMs() - endedAtMs);
            progressPerBatch.push_back(progressShown);
        };
        starter.onStart = [&](const platform::CommandLine& command) {
            const bool batch =
                std::any_of(command.args.begin(), command.args.end(), [](const std::string& a) {
                    return a.find("findrun") != std::string::npos;
                });
            if (!batch)
                return; // the tools a batch start runs itself
            if (batches > 0) {
                if (endedAtMs < 0)
                    faults << QString("batch %1 started while batch %2 ran")
                                  .arg(batches + 1)
                                  .arg(batches);
                batchDone();
            }
            ++batches;
            endedAtMs = -1;
            progressShown = 0;
        };

        child<QPushButton>(window, "cmd_dir")->click();
        doubleClick(child<QListWidget>(window, "List_project"), "plates");
        auto* list = child<QListWidget>(window, "List_subproject");
        const auto select = [&](const QStringList& wanted) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setSelected(wanted.contains(list->item(i)->text()));
            std::vector<std::string> selected;
            for (const auto& name : wanted)
                selected.push_back(name.toStdString());
            window.controller().preparePopup(selected);
            window.refresh();
        };
        select({"acq1"});
        window.acquisitionPopup()->findChild<QAction*>("mn_masstrainingload")->trigger();
        QCOMPARE(window.controller().trainingOriginName(), std::string("acq1"));
        select(names);
        dialogs.scriptAnswer(platform::Answer::Yes); // "MASS REPROCESSING ... Proceed?"
        window.acquisitionPopup()->findChild<QAction*>("mn_masstrainingapply")->trigger();
        batchDone();

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QCOMPARE(batches, 3);
        for (size_t i = 0; i < 3; ++i) {
            QVERIFY2(lateMs[i] >= 0, qPrintable(QString("batch %1 never ended").arg(i + 1)));
            QVERIFY2(
                lateMs[i] < 30000,
                qPrintable(QString("batch %1 done %2 ms after its end").arg(i + 1).arg(lateMs[i])));
            QCOMPARE(progressPerBatch[i], 300);
            const fs::path acq = install / "plates" / names[static_cast<int>(i)].toStdString();
            QVERIFY(fs::exists(acq / "worm_trails.csv"));
        }
        QVERIFY(starter.ended.empty()); // no batch was cut short
        QVERIFY(!window.controller().busy());
        QVERIFY(list->isVisible());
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
