#include "workbench/core/workbench_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "tests/support/test_doubles.h"
#include "tests/tracking/detection_fixtures.h"
#include "util/paths.h"

namespace nd::workbench {
namespace {

namespace fs = std::filesystem;
using platform::Answer;
using testing::Blob;
using testing::Frame;
using testing::ReadBytes;
using testing::WriteBytes;

const char kTraining[] =
    "xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nmt 31.25\r\nmm 35\r\n";

// An installation folder with project "proj" and acquisitions holding dummy frames.
class Workbench : public ::testing::Test {
protected:
    Workbench() {
        WriteBytes(install / "training.dat", kTraining);
        controller.startUp();
    }

    fs::path acquisition(const std::string& name, std::vector<int> frames,
                         bool withTraining = true) {
        const fs::path acq = install / "proj" / name;
        fs::create_directories(acq / "img");
        for (int n : frames)
            WriteBytes(acq / "img" / ("c1_1_1_1f" + std::to_string(n) + ".jpg"), "jpeg");
        if (withTraining)
            WriteBytes(acq / "training.dat", kTraining);
        return acq;
    }

    void open(const std::string& name) {
        controller.pressDir();
        controller.doubleClickProject("proj");
        controller.doubleClickAcquisition(name);
        ASSERT_TRUE(controller.loadTimerRunning());
        controller.loadTimerTick();
    }

    // What the batch would leave: detections of three worms over frames 0-20.
    static void Detections(const fs::path& acq) {
        std::vector<Frame> frames;
        for (int k = 0; k <= 20; ++k)
            frames.push_back({k, {Blob{100 + 3 * k, 100}, Blob{400, 400 + 2 * k}}});
        WriteBytes(acq / "xy_worms.bin", testing::WormsFile(2, frames));
    }

    std::string progressFile() const { return (install / "cmdout.dat").string(); }

    nd::testing::TempDir install{"wb"};
    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    platform::RecordingProcessStarter starter;
    platform::RecordingFileBrowser browser;
    // Pictures the window would save, with the path asked for.
    std::vector<std::pair<std::string, ViewerScene>> saved;
    WorkbenchController controller{install.str(),
                                   clock,
                                   dialogs,
                                   starter,
                                   browser,
                                   {{},
                                    [this](const ViewerScene& scene, const std::string& path) {
                                        saved.emplace_back(path, scene);
                                        return true;
                                    },
                                    {}},
                                   platform::ScriptDialect::PosixShell};
};

TEST_F(Workbench, BrowsesProjectsAndFiltersAcquisitionsCaseSensitively) {
    acquisition("Alpha_s1", {0});
    acquisition("beta_s2", {0});
    WriteBytes(install / "notes", "an extensionless file is a project");
    controller.pressDir();
    EXPECT_EQ(controller.view().projects, (std::vector<std::string>{"notes", "proj"}));
    EXPECT_EQ(controller.view().dirCaption, "Ok");
    controller.doubleClickProject("proj");
    EXPECT_EQ(controller.view().acquisitions,
              (std::vector<std::string>{"..", "Alpha_s1", "beta_s2"}));
    EXPECT_TRUE(controller.view().acquisitionListVisible);
    EXPECT_FALSE(controller.view().projectListVisible);

    for (auto [filter, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"alpha", {}}, {"_s", {"Alpha_s1", "beta_s2"}}, {"", {"..", "Alpha_s1", "beta_s2"}}}) {
        dialogs.scriptInput(filter);
        controller.filterAcquisitions();
        EXPECT_EQ(controller.view().acquisitions, expected) << filter;
    }

    // The popup: "Apply Training" only with a remembered origin; ".." forgets it.
    controller.preparePopup({"Alpha_s1", "beta_s2"});
    EXPECT_FALSE(controller.view().loadTrainingEnabled);
    EXPECT_FALSE(controller.view().applyTrainingVisible);
    controller.loadTrainingToMemory({"Alpha_s1"});
    controller.preparePopup({"beta_s2"});
    EXPECT_TRUE(controller.view().loadTrainingEnabled);
    EXPECT_EQ(controller.view().applyTrainingCaption, "Apply Training: Alpha_s1");
    controller.doubleClickAcquisition("..");
    EXPECT_TRUE(controller.view().projectListVisible);
    EXPECT_EQ(controller.trainingOriginName(), "");
}

TEST_F(Workbench, LoadRepairsAMissingFrameZeroOrRefusesTheAcquisition) {
    const auto acq = acquisition("late", {3, 4, 12});
    WriteBytes(acq / "img" / "c1_1_1_1f7.pgm", "leftover");
    open("late");
    EXPECT_EQ(ReadBytes(acq / "img" / "c1_1_1_1f0.jpg"), "jpeg");
    EXPECT_EQ(dialogs.texts().front(), "Frame #0 not found. Replaced with Frame #3");
    EXPECT_FALSE(fs::exists(acq / "img" / "c1_1_1_1f7.pgm"));
    EXPECT_EQ(controller.acquisitionFolder(), util::PathToUtf8(acq));
    EXPECT_EQ(controller.view().deviceAddress, "1.1.1.1");
    EXPECT_EQ(controller.view().filepj, util::JoinPath("proj", "late"));
    EXPECT_EQ(controller.view().nfile, "0");
    EXPECT_EQ(controller.view().x1, "335"); // the acquisition's parameter set

    // Frame repair: the viewer index stays within 0..3.
    for (int i = 0; i < 5; ++i)
        controller.nextFrame();
    EXPECT_EQ(controller.view().delCaption, "Delete[3]");
    for (int i = 0; i < 5; ++i)
        controller.prevFrame();
    EXPECT_EQ(controller.view().delCaption, "Delete[0]");

    acquisition("empty", {21});
    controller.pressDir();
    controller.doubleClickAcquisition("empty");
    controller.load();
    EXPECT_EQ(dialogs.texts().back(), "File 0 not found");
}

// A missing frame is repaired from the next one; when that copy fails (here the next
// frame cannot be read: a folder stands under its name), the operator is told which
// file, and the viewer stays on the frame it showed.
TEST_F(Workbench, AFrameRepairThatCannotCopyLeavesTheViewerWhereItWas) {
    const auto acq = acquisition("gone", {0, 3});
    fs::create_directories(acq / "img" / "c1_1_1_1f2.jpg");
    open("gone");
    controller.nextFrame(); // frame 1 is missing: repaired from frame 2, which cannot be read
    const std::string told = dialogs.texts().back();
    EXPECT_EQ(told.rfind("cannot repair frame 1: ", 0), 0u) << told;
    EXPECT_NE(told.find("c1_1_1_1f2.jpg"), std::string::npos) << told;
    EXPECT_EQ(controller.view().nfile, "0");
    EXPECT_EQ(controller.view().delCaption, "Delete [0]");
    EXPECT_FALSE(fs::exists(acq / "img" / "c1_1_1_1f1.jpg"));

    // Frame 0 itself: the load says so too instead of opening nothing.
    const auto late = acquisition("late_gone", {5});
    fs::create_directories(late / "img" / "c1_1_1_1f1.jpg");
    controller.pressDir();
    controller.doubleClickAcquisition("late_gone");
    controller.load();
    EXPECT_EQ(dialogs.texts().back().rfind("cannot repair frame 0: ", 0), 0u)
        << dialogs.texts().back();
}

// Whatever takes the picked animals away (another frame, a load, the mode switch, "< Back"
// to the results) ends a training in progress: its captions return to "TEST TRAINING"
// and "New", and no click is taken as a pick any more.
TEST_F(Workbench, LeavingTheFrameEndsATrainingInProgress) {
    acquisition("a", {0, 1, 2});
    open("a");
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"LOAD", [&] { controller.load(); }},
        {"mode switch", [&] { controller.setMode(1); }},
        {"next frame", [&] { controller.nextFrame(); }},
        {"< Back", [&] { controller.showPlotterPanel(); }},
    };
    auto& session = controller.trainingSession();
    for (const auto& [name, action] : actions) {
        controller.showReprocessPanel();
        dialogs.scriptAnswer(Answer::Yes);
        session.pressClear(); // "New"
        const auto& asked = dialogs.records().back();
        EXPECT_EQ(asked.text, "Start New training?");
        EXPECT_EQ(asked.buttons, platform::Buttons::YesNoCancel);
        ASSERT_EQ(session.view().clearCaption, "Cancel") << name;
        action();
        EXPECT_EQ(session.view().stage, training::TrainingStage::Idle) << name;
        EXPECT_EQ(session.view().clearCaption, "New") << name;
        EXPECT_EQ(session.view().detectCaption, "TEST TRAINING") << name;
    }
}

// The tracking batch on the virtual clock: the command line, the progress, the end at
// 300 with the track rebuild, and STOP with the wait message of a batch still running.
TEST_F(Workbench, TrackingBatchIsFollowedUntil300AndAStopLeavesItRunning) {
    const auto acq = acquisition("a", {0, 1, 2});
    WriteBytes(acq / "xy_worms.bin", "old");
    open("a");
    controller.showReprocessPanel();
    dialogs.scriptAnswer(Answer::Ok); // "Proceed?"
    controller.reprocessImages();
    ASSERT_EQ(starter.started.size(), 1u);
    const auto& cmd = starter.started[0];
    EXPECT_EQ(cmd.program, "/bin/sh");
    EXPECT_EQ(cmd.args, (std::vector<std::string>{util::JoinPath(install.str(), "findrun.sh")}));
    EXPECT_EQ(cmd.workingFolder, install.str());
    EXPECT_EQ(ReadBytes(acq / "xy_worms.bak"), "old");
    EXPECT_EQ(controller.view().reprocessCaption, "[STOP]");
    EXPECT_TRUE(controller.monitorRunning());
    EXPECT_EQ(controller.jobKind(), JobKind::Tracking);

    WriteBytes(progressFile(), " 1 \r\n");
    controller.monitorTick();
    EXPECT_EQ(controller.view().progress, 1);
    EXPECT_EQ(controller.view().nfile, " 1 ");
    EXPECT_TRUE(controller.monitorRunning());

    Detections(acq);
    WriteBytes(progressFile(), "300 \r\n");
    controller.monitorTick();
    EXPECT_FALSE(controller.monitorRunning());
    EXPECT_TRUE(controller.jobFinished());
    EXPECT_EQ(controller.view().reprocessCaption, "[Process]");
    EXPECT_EQ(dialogs.texts().back(), "Done!");
    EXPECT_NE(ReadBytes(acq / "worm_trails.csv").find("\r\n0;"), std::string::npos)
        << "tracks rebuilt";

    // A second start while another batch advances: the remaining seconds, nothing started.
    WriteBytes(progressFile(), " 120 \r\n");
    clock.onEvents = [&] { WriteBytes(progressFile(), " 123 \r\n"); };
    controller.reprocessImages();
    EXPECT_EQ(dialogs.texts().back(), "Please Wait for last process to finish17.7 seconds");
    EXPECT_EQ(starter.started.size(), 1u);
    ASSERT_GE(clock.waits().size(), 2u);
    EXPECT_EQ(clock.waits()[clock.waits().size() - 2], 1000);
    EXPECT_EQ(clock.waits().back(), 1000);

    // STOP: the monitor ends at its next tick; the batch itself is not ended.
    clock.onEvents = nullptr;
    fs::remove(progressFile());
    dialogs.scriptAnswer(Answer::Ok);
    controller.reprocessImages();
    ASSERT_TRUE(controller.busy());
    controller.stopProcess();
    controller.monitorTick();
    EXPECT_FALSE(controller.monitorRunning());
    EXPECT_TRUE(starter.ended.empty());
}

TEST_F(Workbench, MassReprocessingCopiesTheOriginsTrainingAndUsesItsDetectorOptions) {
    const auto origin = acquisition("origin", {0, 1});
    std::string tuned = kTraining;
    tuned.replace(tuned.find("pl 26"), 5, "pl 40");
    WriteBytes(origin / "training.dat", tuned);
    WriteBytes(origin / "descriptor.dat", "shape");
    std::vector<fs::path> targets;
    for (const char* name : {"t1", "t2", "t3"}) {
        targets.push_back(acquisition(name, {0, 1}));
        WriteBytes(targets.back() / "training.dat", "pl 3\r\n");
    }
    std::vector<std::string> batches;
    starter.onStart = [&](const platform::CommandLine& cmd) {
        batches.push_back(ReadBytes(cmd.args.at(0)));
        WriteBytes(progressFile(), "300 \r\n");
    };
    // The monitor ticks while the mass run waits, as the timer does in the program.
    clock.onEvents = [&] {
        if (controller.monitorRunning())
            controller.monitorTick();
    };
    controller.pressDir();
    controller.doubleClickProject("proj");
    controller.loadTrainingToMemory({"origin"});
    dialogs.scriptAnswer(Answer::Yes);
    controller.reprocessUsingTraining({"t1", "t2", "t3"});
    EXPECT_EQ(dialogs.records().front().text.rfind("MASS REPROCESSING\n", 0), 0u);
    EXPECT_EQ(dialogs.records().front().buttons, platform::Buttons::YesNoCancel);

    ASSERT_EQ(batches.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBytes(targets[i] / "training.dat"), tuned);
        EXPECT_EQ(ReadBytes(targets[i] / "descriptor.dat"), "shape");
        EXPECT_NE(batches[i].find(" '-pl40' "), std::string::npos) << batches[i];
        EXPECT_NE(batches[i].find(targets[i].string()), std::string::npos);
    }
    EXPECT_FALSE(controller.busy());
    EXPECT_TRUE(controller.view().acquisitionListVisible);
    EXPECT_LT(clock.totalWaitedMs(), 10000) << "each entry ended when its batch reported 300";
    // The entries ran as batches of their own: nothing was loaded, and still nothing is.
    EXPECT_EQ(controller.acquisitionFolder(), "");
}

TEST_F(Workbench, PlotResultsFillsTheLabelsAndHistogramAndASecondPressStops) {
    const auto acq = acquisition("a", {0, 1, 2, 3});
    std::string trails = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    for (int f = 1; f <= 40; ++f) {
        for (int id = 0; id < 3; ++id) {
            trails += std::to_string(f) + ";" + std::to_string(id) + ";" +
                      std::to_string(400 + id * 200 + 6 * f) + ";500;0;30;6;4;0\r\n";
        }
    }
    WriteBytes(acq / "worm_trails.csv", trails);
    open("a");
    int frames = 0;
    clock.onEvents = [&] { ++frames; };
    controller.plotResults();
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.view().figures.particles, "3");
    EXPECT_NE(controller.view().figures.speed, "-");
    EXPECT_EQ(controller.view().figures.motility, "100%");
    ASSERT_TRUE(controller.view().histogram.has_value());
    EXPECT_EQ(controller.view().histogram->counts.size(), 5u); // 4 classes and the top one
    EXPECT_TRUE(controller.view().histogramVisible);
    EXPECT_GT(frames, 40) << "events ran between the frames of the playback";

    // Pressing again while the playback runs ends it after the current frame; the results
    // pass then follows as usual.
    const int fullRun = frames;
    int pumps = 0;
    clock.onEvents = [&] {
        if (++pumps == 3)
            controller.plotResults();
    };
    controller.plotResults();
    EXPECT_LT(pumps, fullRun - 30);
    EXPECT_EQ(controller.view().figures.particles, "3");
    EXPECT_FALSE(controller.busy());
}

// "Identities through crossings": the plot and the report use worm_trails_assigned.csv,
// built from xy_worms.bin when it is missing or older than worm_trails.csv; the
// instrument's track file and its report copy are left alone.
TEST_F(Workbench, IdentitiesThroughCrossingsPlotAndReportTheAssignedTracks) {
    const auto acq = acquisition("a", {0, 1, 2});
    Detections(acq);
    const std::string specified = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    WriteBytes(acq / "worm_trails.csv", specified);
    open("a");
    controller.mutableView().assignedTracks = true;

    controller.plotResults();
    const std::string built = ReadBytes(acq / "worm_trails_assigned.csv");
    EXPECT_NE(built.find("\r\n20;1;400;440;0;"), std::string::npos) << built;
    EXPECT_EQ(controller.view().figures.particles, "2");
    EXPECT_EQ(ReadBytes(acq / "worm_trails.csv"), specified);

    // Newer than the instrument's tracks: taken as it is.
    WriteBytes(acq / "worm_trails_assigned.csv", built.substr(0, built.find("\r\n1;")) + "\r\n");
    controller.plotResults();
    EXPECT_EQ(controller.view().figures.particles, "-") << "frame 0 only";
    EXPECT_NE(ReadBytes(acq / "worm_trails_assigned.csv"), built);
    // Older: rebuilt first.
    fs::last_write_time(acq / "worm_trails.csv",
                        fs::last_write_time(acq / "worm_trails_assigned.csv") +
                            std::chrono::seconds(5));
    controller.writeReport();
    EXPECT_EQ(ReadBytes(acq / "worm_trails_assigned.csv"), built);
    ASSERT_FALSE(controller.lastReport().empty());
    EXPECT_TRUE(fs::exists(acq / "worm_trails_assigned.bak"));
    EXPECT_FALSE(fs::exists(acq / "worm_trails.bak"));
    EXPECT_EQ(ReadBytes(acq / "worm_trails.csv"), specified);

    // Unchecked, the instrument's tracks again.
    controller.mutableView().assignedTracks = false;
    controller.plotResults();
    EXPECT_EQ(controller.view().figures.particles, "-") << "the header only";
}

// Nothing to build from and nothing built: the operator is told, as for missing tracks.
TEST_F(Workbench, IdentitiesThroughCrossingsWithoutDetectionsSaysTheTracksAreMissing) {
    acquisition("a", {0, 1, 2});
    open("a");
    controller.mutableView().assignedTracks = true;
    controller.plotResults();
    const auto& told = dialogs.texts();
    EXPECT_NE(std::find(told.begin(), told.end(), "Track File not found!. Please Reprocess images"),
              told.end());
    controller.writeReport();
    EXPECT_NE(dialogs.texts().back().find("worm_trails_assigned.csv: Worm tracks file not found"),
              std::string::npos)
        << dialogs.texts().back();
}

TEST_F(Workbench, ChemotaxisSetUpDrawsTheSpotsAndScoresTheReport) {
    WriteBytes(install / "training.dat", "xs 330\r\nxe 1100\r\nys 200\r\nye 1000\r\nmm 35\r\n");
    const auto acq = acquisition("a", {0}, false);
    std::string trails = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    for (int f = 1; f <= 20; ++f)
        trails += std::to_string(f) + ";0;465;600;0;30;6;4;0\r\n";
    WriteBytes(acq / "worm_trails.csv", trails);

    controller.toggleChemotaxis(); // nothing loaded: the installation folder's setup
    EXPECT_TRUE(controller.view().chemoSetupButtonVisible);
    EXPECT_EQ(ReadBytes(install / "setup.dat"), "track\r\nchemo0:35\r\n");
    controller.toggleChemoSetup();
    EXPECT_TRUE(controller.view().chemoSetupVisible);
    open("a");
    controller.applyChemoSetup(); // OK: both setup files, then LOAD
    EXPECT_FALSE(controller.view().chemoSetupVisible);
    EXPECT_EQ(ReadBytes(acq / "setup.dat"), "track\r\nchemo0:35\r\n");
    const auto& spots = controller.view().viewer.ellipses;
    ASSERT_EQ(spots.size(), 3u);
    EXPECT_EQ(spots[0].cx, 465);
    EXPECT_EQ(spots[0].cy, 600);
    EXPECT_EQ(spots[2].cy, 860);

    controller.mutableView().chemoDiameter = "70";
    controller.writeReport();
    EXPECT_EQ(controller.view().chemoDiameter, "50");
    const std::string report = ReadBytes(controller.lastReport());
    EXPECT_NE(report.find("Detections_Left"), std::string::npos);
    EXPECT_NE(report.find("50%"), std::string::npos) << report;
    EXPECT_TRUE(
        fs::exists(controller.lastReport().substr(0, controller.lastReport().size() - 4) + ".svg"));

    // The joint report's header carries the diameter as the box shows it; the counts use
    // its whole number.
    const auto second = acquisition("b", {0}, false);
    WriteBytes(second / "worm_trails.csv", trails);
    controller.mutableView().chemoDiameter = "33.6";
    controller.jointReport({"a", "b"}, true);
    ASSERT_FALSE(browser.opened.empty());
    const std::string joint = ReadBytes(browser.opened.back());
    EXPECT_NE(joint.find("\"Circle_diameter:\";33.6%"), std::string::npos) << joint;
}

TEST_F(Workbench, DeleteFrameCopiesTheNextOneOnYesAndTheModeSwitchRedrawsThePreview) {
    const auto acq = acquisition("a", {0, 1, 2});
    WriteBytes(acq / "img" / "c1_1_1_1f1.jpg", "one");
    WriteBytes(acq / "img" / "c1_1_1_1f2.jpg", "two");
    open("a");
    controller.nextFrame();
    dialogs.scriptAnswer(Answer::No);
    controller.deleteFrame();
    EXPECT_EQ(dialogs.records().back().text, "replace file1 with file2?");
    EXPECT_EQ(ReadBytes(acq / "img" / "c1_1_1_1f1.jpg"), "one");
    dialogs.scriptAnswer(Answer::Yes);
    controller.deleteFrame();
    EXPECT_EQ(ReadBytes(acq / "img" / "c1_1_1_1f1.jpg"), "two");
    EXPECT_EQ(ReadBytes(install / "preview.jpg"), "two") << "the replaced frame is shown";
    EXPECT_EQ(controller.view().nfile, "1");
    // On the last frame there is nothing to copy from.
    controller.nextFrame();
    dialogs.scriptAnswer(Answer::Yes);
    controller.deleteFrame();
    EXPECT_EQ(dialogs.texts().back(), " not found");
    EXPECT_EQ(ReadBytes(acq / "img" / "c1_1_1_1f2.jpg"), "two");

    // The mode switch with an acquisition loaded: "Connecting" over a 300 ms pause, then
    // the preview again; the ID controls belong to tracking mode only.
    controller.toggleIdMarks();
    EXPECT_TRUE(controller.view().idControlsVisible);
    controller.setMode(1);
    EXPECT_EQ(clock.waits().back(), 300);
    EXPECT_EQ(controller.view().message, "Connecting");
    EXPECT_FALSE(controller.view().messageVisible);
    EXPECT_EQ(controller.view().viewer.picture, util::JoinPath(install.str(), "preview.jpg"));
    EXPECT_FALSE(controller.view().idControlsVisible);
    controller.setMode(0);
    EXPECT_TRUE(controller.view().idControlsVisible);
}

// The finished picture draws the tracks chosen in the ID list, with their numbers; without
// ID marks every track is drawn and no number.
TEST_F(Workbench, IdMarksChooseWhichFinishedTracksAreDrawn) {
    const auto acq = acquisition("a", {0});
    std::string trails = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    for (int f = 1; f <= 20; ++f) {
        for (int id = 0; id < 3; ++id) {
            trails += std::to_string(f) + ";" + std::to_string(id) + ";" +
                      std::to_string(400 + 4 * f) + ";" + std::to_string(300 + 100 * id) +
                      ";0;30;6;4;0\r\n";
        }
    }
    WriteBytes(acq / "worm_trails.csv", trails);
    open("a");
    const auto rowsDrawn = [&] {
        std::vector<double> rows;
        for (const auto& line : controller.view().viewer.lines) {
            if (std::find(rows.begin(), rows.end(), line.y1) == rows.end())
                rows.push_back(line.y1);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    controller.toggleIdMarks();
    ASSERT_EQ(controller.view().idEntries.size(), 100u);
    EXPECT_EQ(
        std::count(controller.view().idSelected.begin(), controller.view().idSelected.end(), true),
        100);
    controller.pressIdPlot(); // all off
    EXPECT_EQ(
        std::count(controller.view().idSelected.begin(), controller.view().idSelected.end(), true),
        0);
    controller.setIdSelected(1, true);
    controller.setIdSelected(500, true); // past the list: ignored
    controller.drawFinishedTracks();
    EXPECT_EQ(rowsDrawn(), (std::vector<double>{400}));
    ASSERT_EQ(controller.view().viewer.texts.size(), 1u);
    EXPECT_EQ(controller.view().viewer.texts[0].text, "1");

    controller.toggleIdMarks();
    controller.drawFinishedTracks();
    EXPECT_EQ(rowsDrawn(), (std::vector<double>{300, 400, 500}));
    EXPECT_TRUE(controller.view().viewer.texts.empty());
}

TEST_F(Workbench, RoutesAreRebuiltFromTheDetectionFilesAndSamplesExportAsCsv) {
    const auto acq = acquisition("a", {0, 1, 2});
    open("a");
    controller.reprocessRoutes();
    EXPECT_EQ(dialogs.texts().back(),
              "Image backgroung file not found. Please reprocess acquisition");
    EXPECT_FALSE(fs::exists(acq / "worm_trails.csv"));

    Detections(acq);
    std::vector<testing::SampleRecord> samples;
    for (int k = 0; k <= 20; ++k)
        samples.push_back({k, {80, 80, 80, 80}});
    WriteBytes(acq / "xy_image.bin", testing::ImageFile(testing::Points(4), samples));
    controller.reprocessRoutes();
    EXPECT_EQ(dialogs.texts().back(), "end of routes processing");
    EXPECT_NE(ReadBytes(acq / "worm_trails.csv").find("\r\n0;"), std::string::npos);

    controller.convertSamples();
    EXPECT_EQ(browser.opened.back(), util::PathToUtf8(acq / "xy_image.csv"));
    EXPECT_TRUE(fs::exists(acq / "xy_image.csv"));
}

// "Export .BMP" saves what is shown with the acquisition's name on it; a z-stack of the
// loaded acquisition shows its picture when the batch reports 300; a sequence runs one
// batch per selected acquisition, copies each picture into the project and leaves the
// loaded acquisition as it was.
TEST_F(Workbench, ExportsTheShownPictureAndZStacksOfOneOrSeveralAcquisitions) {
    const auto a = acquisition("a", {0, 1, 2});
    const auto b = acquisition("b", {0, 1});
    open("a");
    controller.exportBmp();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, util::PathToUtf8(a / "bmp_out.bmp"));
    EXPECT_EQ(saved[0].second.texts.back().text, util::JoinPath("proj", "a"));
    EXPECT_EQ(browser.opened.back(), saved[0].first);

    std::vector<std::string> batches;
    starter.onStart = [&](const platform::CommandLine& cmd) {
        if (cmd.program != "/bin/sh")
            return; // the conversion of the stack's first frame
        batches.push_back(ReadBytes(cmd.args.at(0)));
        WriteBytes(progressFile(), "300\r\n");
    };
    controller.exportZStack();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(controller.jobKind(), JobKind::ZStack);
    EXPECT_NE(batches[0].find("zstack.bmp"), std::string::npos) << batches[0];
    controller.monitorTick();
    EXPECT_TRUE(controller.jobFinished());
    EXPECT_EQ(controller.view().viewer.picture, util::PathToUtf8(a / "zstack.bmp"));

    WriteBytes(a / "zstack.bmp", "stack a");
    WriteBytes(b / "zstack.bmp", "stack b");
    clock.onEvents = [&] {
        if (controller.monitorRunning())
            controller.monitorTick();
    };
    controller.exportZStackSequence({"b", "a"});
    ASSERT_EQ(batches.size(), 3u);
    // One batch per selected acquisition, each its own (the pictures copied below tell
    // which was whose).
    EXPECT_NE(batches[1].find("zstack.pgm"), std::string::npos) << batches[1];
    EXPECT_NE(batches[2].find("zstack.pgm"), std::string::npos) << batches[2];
    EXPECT_NE(batches[1], batches[2]);
    EXPECT_EQ(ReadBytes(install / "proj" / "zstack_a.bmp"), "stack a");
    EXPECT_EQ(ReadBytes(install / "proj" / "zstack_b.bmp"), "stack b");
    EXPECT_EQ(browser.opened.back(), util::PathToUtf8(install / "proj"));
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.acquisitionFolder(), util::PathToUtf8(a));
    EXPECT_EQ(controller.view().filepj, util::JoinPath("proj", "a"));
}

// Report... of an acquisition whose animals the training cut into pieces: the report is
// written as always, and the message panel says what is wrong with the training.
TEST_F(Workbench, AReportOnATrainingThatCutsTheAnimalsIntoPiecesWarnsOnTheMessagePanel) {
    const auto acq = acquisition("a", {0, 1, 2});
    std::vector<Frame> frames;
    std::vector<testing::SampleRecord> samples;
    for (int k = 0; k <= 30; ++k) {
        Frame f{k, {Blob{300 + 2 * k, 300}, Blob{700, 500 + 2 * k}}};
        for (int p = 0; p < 6; ++p)
            f.blobs.push_back(Blob{400 + 100 * p + 97 * (k % 7), 900 - 61 * (k % 5)});
        frames.push_back(f);
        samples.push_back({k, {80, 80, 80, 80}});
    }
    WriteBytes(acq / "xy_worms.bin", testing::WormsFile(2, frames));
    WriteBytes(acq / "xy_image.bin", testing::ImageFile(testing::Points(4), samples));
    open("a");
    controller.reprocessRoutes();
    EXPECT_FALSE(controller.view().messageVisible);
    controller.writeReport();
    EXPECT_TRUE(fs::exists(controller.lastReport()));
    EXPECT_TRUE(controller.view().messageVisible);
    EXPECT_NE(controller.view().message.find("8 detections per frame but 2 animals tracked"),
              std::string::npos)
        << controller.view().message;
}

} // namespace
} // namespace nd::workbench
