// The reprocessing batch run for real: a recording of the simulator, the .sh batch under
// /bin/sh with the built image tools, and the track rebuild, compared with the headless
// pipeline the live acquisition runs (picdec and blobscan per frame, then retrack).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"
#include "tests/tracking/detection_fixtures.h"
#include "tests/workbench/sim_plate_training.h"
#include "training/detection_params.h"
#include "training/session/training_session.h"
#include "workbench/core/reprocess_batch.h"
#include "workbench/core/workbench_controller.h"

namespace nd::workbench {
namespace {

namespace fs = std::filesystem;
using nd::testing::ReadAll;
using nd::testing::RunApp;

const char* const kTraining = testing::kSimPlateTraining;

// Runs the simulator and then puts the shared training text into the new folder. ASSERT_EQ works
// here because the function returns void: a failed recording leaves before training.dat is
// written, but the calling test goes on.
void Record(const fs::path& acq, int frames, const std::string& fault) {
    std::vector<std::string> args{
        "record", "--out", acq.string(), "--frames", std::to_string(frames), "--station", "1"};
    // An empty fault leaves the option out altogether, so the simulator never sees a --fault
    // without a value.
    if (!fault.empty()) {
        args.insert(args.end(), {"--fault", fault});
    }
    ASSERT_EQ(RunApp("ruvari8-sim", args).status, 0);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // another program reads it. Binary mode keeps the line ends as they are in the text.
    std::ofstream(acq / "training.dat", std::ios::binary) << kTraining;
}

// The extension may carry a suffix of the frame name: n = 24 with "m.jpg" gives
// img/c1_1_1_1f24m.jpg, the name of a frame taken out of the sequence.
std::string Frame(const fs::path& acq, int n, const char* ext) {
    return (acq / "img" / ("c1_1_1_1f" + std::to_string(n) + ext)).string();
}

TEST(ReprocessEndToEnd, ShellBatchAndRebuildEqualTheHeadlessPipeline) {
    nd::testing::TempDir dir("reprocess");
    const fs::path live = dir / "proj" / "live", batch = dir / "proj" / "batch";
    // Frames count from 0, so among 40 frames a flash at each 25th hits only frame 24.
    Record(live, 40, "flash:25");
    // The copy is taken before either side is processed, so both pipelines start from the same
    // images and training.
    fs::copy(live, batch, fs::copy_options::recursive);

    // The live pipeline's steps, one frame at a time, then the reprocessing tracker.
    auto args = training::DetectorArgs(live.string());
    ASSERT_TRUE(args.ok());
    for (int n = 0; n < 40; ++n) {
        ASSERT_EQ(RunApp("picdec",
                         {"-grayscale", "-outfile", Frame(live, n, ".pgm"), Frame(live, n, ".jpg")})
                      .status,
                  0);
        // blobscan gets the gray image first, then the detector's options, then the frame number.
        std::vector<std::string> detect{Frame(live, n, ".pgm")};
        // Splits the option string at spaces. i stands on the separator before a word and j on the
        // one after it, so the string has to begin with a space, or its first letter would be
        // lost. For " -a 5", i = 0 and j = 3 give "-a", then i = 3 and j = 5 give "5".
        for (size_t i = 0, j; i < args->size(); i = j) {
            j = args->find(' ', i + 1);
            // The last word has no space after it; ending it at the string's size also ends the
            // loop.
            if (j == std::string::npos)
                j = args->size();
            // Two spaces in a row make j equal i + 1, and no empty argument is passed on.
            if (j > i + 1)
                detect.push_back(args->substr(i + 1, j - i - 1));
        }
        detect.push_back("-ti" + std::to_string(n));
        ASSERT_EQ(RunApp("blobscan", detect).status, 0);
        fs::remove(Frame(live, n, ".pgm"));
    }
    // Tracking needs the detections of the whole sequence, so it runs once, after the loop over
    // the frames.
    const auto retrack = RunApp("nemacli", {"retrack", live.string()});
    ASSERT_EQ(retrack.status, 0) << retrack.err;

    const auto run = RunApp("nemacli", {"reprocess", "--batch", batch.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The count is of all 40 recorded frames, the flashed one included; its removal is reported
    // separately.
    EXPECT_NE(run.out.find("[1/1] " + batch.string() + ": 40 frames"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("frames taken out 24"), std::string::npos) << run.out;

    // The size check keeps two empty results from passing as equal. The contents are compared
    // inside EXPECT_TRUE so that a failure doesn't print whole binary files.
    for (const char* name : {"xy_worms.bin", "worm_trails.csv", "xy_image.bin"}) {
        const std::string a = ReadAll(live / name), b = ReadAll(batch / name);
        EXPECT_GT(a.size(), 100u) << name;
        EXPECT_TRUE(a == b) << name << " differs";
    }
    // The flashed frame left the sequence in both; no gray copies stay behind.
    EXPECT_TRUE(fs::exists(Frame(batch, 24, "m.jpg")));
    for (const auto& entry : fs::directory_iterator(batch / "img")) {
        EXPECT_NE(entry.path().extension(), ".pgm") << entry.path();
    }
}

// Mass reprocessing: three acquisitions with the parameter set of one of them.
TEST(ReprocessEndToEnd, MassReprocessingUsesTheOriginsParameters) {
    nd::testing::TempDir dir("mass");
    const fs::path origin = dir / "p" / "origin";
    Record(origin, 12, "");
    std::string tuned = kTraining;
    // Both texts are five characters long, so only the value changes. The shared training has to
    // contain "pl 26": otherwise find gives npos and replace throws.
    tuned.replace(tuned.find("pl 26"), 5, "pl 40");
    // Opening the file again truncates it, so the tuned text replaces the one Record wrote.
    std::ofstream(origin / "training.dat", std::ios::binary) << tuned;
    std::vector<std::string> args{"reprocess"};
    for (const char* name : {"a", "b", "c"}) {
        fs::create_directories(dir / "p" / name);
        fs::copy(origin / "img", dir / "p" / name / "img", fs::copy_options::recursive);
        // Each copy starts with a value that is neither the shared 26 nor the tuned 40, so the
        // checks below can tell whose parameters were used.
        std::ofstream(dir / "p" / name / "training.dat", std::ios::binary) << "pl 3\r\n";
        args.push_back((dir / "p" / name).string());
    }
    // The folder "missing" is never created. It follows the value of --training and so counts as
    // the fourth acquisition, reported as [4/4].
    args.insert(args.end(), {"--training", origin.string(), (dir / "p" / "missing").string()});
    const auto run = RunApp("nemacli", args);
    EXPECT_EQ(run.status, 1) << "a failed acquisition makes the run fail";
    EXPECT_NE(run.out.find("[4/4] " + (dir / "p" / "missing").string() + ": failed"),
              std::string::npos)
        << run.out;

    // The origin gets its own results only now, after the mass run, as the reference for the three
    // copies.
    ASSERT_EQ(RunApp("nemacli", {"reprocess", origin.string()}).status, 0);
    for (const char* name : {"a", "b", "c"}) {
        // The whole training.dat is compared, so the origin's text must have replaced the copy's
        // own file, not just steered the run.
        EXPECT_EQ(ReadAll(dir / "p" / name / "training.dat"), tuned) << name;
        EXPECT_TRUE(ReadAll(dir / "p" / name / "xy_worms.bin") == ReadAll(origin / "xy_worms.bin"))
            << name;
        EXPECT_TRUE(ReadAll(dir / "p" / name / "worm_trails.csv") ==
                    ReadAll(origin / "worm_trails.csv"))
            << name;
    }
}

// The workbench's joint report over three acquisitions has the rows nemacli joint writes;
// the detection export of "Advanced" opens its CSV.
TEST(ReprocessEndToEnd, JointReportAndExportsMatchTheirHeadlessForms) {
    nd::testing::TempDir install("joint");
    for (const char* name : {"a", "b", "c"}) {
        const fs::path acq = install / "proj" / name;
        fs::create_directories(acq / "img");
        std::ofstream(acq / "img" / "c1_1_1_1f0.jpg") << "jpeg";
        std::ofstream(acq / "training.dat", std::ios::binary) << kTraining;
        std::string trails = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
        for (int f = 1; f <= 60; ++f) {
            // The number of tracks differs by acquisition: 3 for a, 4 for b and 5 for c, so
            // mixed-up acquisitions would show in the rows.
            for (int id = 0; id < 3 + name[0] - 'a'; ++id) {
                // Each track moves 3 in X per frame at a constant Y, 150 away from its neighbour.
                // Frame 10 of track 1 gives "10;1;580;600;0;30;6;4;3".
                trails += std::to_string(f) + ";" + std::to_string(id) + ";" +
                          std::to_string(400 + 150 * id + 3 * f) + ";600;0;30;6;4;" +
                          std::to_string(f % 7) + "\r\n";
            }
        }
        std::ofstream(acq / "worm_trails.csv", std::ios::binary) << trails;
    }
    // The controller is handed these four objects and is declared after them, so it is destroyed
    // first.
    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    platform::RecordingProcessStarter starter;
    platform::RecordingFileBrowser browser;
    WorkbenchController controller(install.str(), clock, dialogs, starter, browser, {},
                                   platform::ScriptDialect::PosixShell);
    // The project has to be opened before the joint report, which names its acquisitions only by
    // their folder names.
    controller.startUp();
    controller.pressDir();
    controller.doubleClickProject("proj");
    controller.jointReport({"a", "b", "c"}, true);
    // This has to stop the test on failure, because the next line reads the first opened file.
    ASSERT_EQ(browser.opened.size(), 1u);
    const std::string workbench = ReadAll(browser.opened[0]);
    // rfind with position 0 can match only at the start, so the last dialog must begin with this
    // text; what follows it is left open.
    EXPECT_EQ(dialogs.texts().back().rfind("Report:" + (install / "proj" / "a").string() + "\n", 0),
              0u);

    const auto run = RunApp("nemacli", {"joint", (install / "proj").string(), "a", "b", "c",
                                        "--full", "--name", "cli"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string headless = ReadAll(install / "cli.csv");
    // Keeps the text from the first blank line on, so the headings above it may differ in wording.
    // A report without a blank line would make substr throw.
    const auto rows = [](const std::string& text) { return text.substr(text.find("\r\n\r\n")); };
    EXPECT_EQ(rows(workbench), rows(headless));
    // This count covers the whole files, so the headings must still have equally many lines.
    EXPECT_EQ(std::count(workbench.begin(), workbench.end(), '\n'),
              std::count(headless.begin(), headless.end(), '\n'));

    // The workbench is left on the last acquisition; its detections export to CSV.
    EXPECT_EQ(controller.acquisitionFolder(), (install / "proj" / "c").string());
    // One blob in frame 0 is enough to export. The file is written only now, since the joint
    // report above works without it.
    nd::testing::WriteBytes(
        install / "proj" / "c" / "xy_worms.bin",
        nd::testing::WormsFile(2, {nd::testing::Frame{0, {nd::testing::Blob{100, 100}}}}));
    controller.convertDetections();
    EXPECT_EQ(browser.opened.back(), (install / "proj" / "c" / "xy_worms.csv").string());
}

// Frames spoiled by the simulator's flash are found from the detector's background samples
// and leave the sequence when the operator says Yes, before the images are reprocessed.
TEST(ReprocessEndToEnd, FlashedFramesAreAskedAboutAndMovedOutOnYes) {
    nd::testing::TempDir install("flash");
    const fs::path acq = install / "proj" / "acq";
    Record(acq, 100, "flash:40"); // frames 39 and 79
    const BatchFrames frames{NEMADESK_APP_DIR, acq.string(), "c1_1_1_1f",
                             ExistingFrames(acq.string(), "c1_1_1_1f")};
    auto args = training::DetectorArgs(acq.string());
    ASSERT_TRUE(args.ok());
    // The batch is written and run here directly, so that the detector's background samples exist
    // before the controller opens the acquisition.
    auto script = WriteBatch(install.str(), TrackingBatch(frames, *args, false),
                             platform::ScriptDialect::PosixShell);
    ASSERT_TRUE(script.ok());
    ASSERT_EQ(platform::RunAndWait(platform::ScriptCommand(*script, install.str(),
                                                           platform::ScriptDialect::PosixShell),
                                   true),
              0);
    ASSERT_EQ(ReadProgress(install.str()), 300);

    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    platform::RecordingProcessStarter starter;
    platform::RecordingFileBrowser browser;
    WorkbenchController controller(install.str(), clock, dialogs, starter, browser, {},
                                   platform::ScriptDialect::PosixShell);
    controller.startUp();
    controller.pressDir();
    controller.doubleClickProject("proj");
    controller.doubleClickAcquisition("acq");
    controller.loadTimerTick();
    // The answers are used up in the order of the questions: Yes for frame 39, No for frame 79,
    // Cancel for the last one. They must be queued before reprocessImages, which asks while it
    // runs.
    for (auto a : {platform::Answer::Yes, platform::Answer::No, platform::Answer::Cancel}) {
        dialogs.scriptAnswer(a); // two frames, then "Proceed?" is cancelled
    }
    controller.reprocessImages();

    const auto texts = dialogs.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Set #39 as bad image?"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Set #79 as bad image?"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File Filtered: 39"), texts.end());
    // Yes renames the image at once, and the later Cancel doesn't bring it back.
    EXPECT_TRUE(fs::exists(Frame(acq, 39, "m.jpg")));
    EXPECT_FALSE(fs::exists(Frame(acq, 39, ".jpg")));
    EXPECT_TRUE(fs::exists(Frame(acq, 79, ".jpg"))) << "No keeps the frame";
    EXPECT_TRUE(starter.started.empty()) << "the batch was cancelled";
    EXPECT_EQ(controller.view().reprocessCaption, "[PROCESS]");
}

// A training made on the workbench keeps its results for reprocessing the plate it was
// made on: all 24 keys in training.dat and the samples in descriptor.dat, which its
// batches hand on. The acquisition screen's files, training.def (the next acquisition's
// default) above all, stay as they were.
TEST(ReprocessEndToEnd, TrainingOnTheWorkbenchWritesTheWorkbenchsFiles) {
    nd::testing::TempDir install("wb_training");
    const fs::path acq = install / "proj" / "a";
    ASSERT_EQ(RunApp("ruvari8-sim", {"record", "--out", acq.string(), "--frames", "1", "--seed",
                                     "7", "--truth", (install / "truth.csv").string()})
                  .status,
              0);
    // The preview is frame 0 of the recording, so the true positions of that frame are the places
    // to click on.
    fs::copy_file(acq / "img" / "c1_1_1_1f0.jpg", install / "preview.jpg");
    std::vector<std::pair<double, double>> worms;
    std::istringstream truth(ReadAll(install / "truth.csv"));
    for (std::string line; std::getline(truth, line);) {
        int frame = 0, station = 0, animal = 0, moving = 0;
        double x = 0, y = 0, speed = 0;
        // Only lines with all seven values count, which passes over a heading line, and only those
        // of the frame used as the preview.
        if (std::sscanf(line.c_str(), "%d,%d,%d,%lf,%lf,%d,%lf", &frame, &station, &animal, &x, &y,
                        &moving, &speed) == 7 &&
            frame == 0) {
            // Positions are rounded to whole numbers, as a click on a pixel would give: 412.6
            // becomes 413.
            worms.emplace_back(std::round(x), std::round(y));
        }
    }
    // The loop below clicks on the first eight positions without checking the size again.
    ASSERT_GE(worms.size(), 8u);
    // Each file gets a known content beforehand, so that a changed file and an untouched one can
    // be told apart afterwards.
    install.write("training.dat", kTraining);
    install.write("training.def", "the next acquisition's default");
    install.write("descriptor.txt", "the acquisition screen's samples");

    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    platform::RecordingProcessStarter starter;
    platform::RecordingFileBrowser browser;
    WorkbenchController controller(install.str(), clock, dialogs, starter, browser);
    controller.startUp();
    auto& session = controller.trainingSession();
    // The answer has to be waiting before pressClear, which asks the question.
    dialogs.scriptAnswer(platform::Answer::Yes); // "Start New training?"
    session.pressClear();
    for (size_t i = 0; i < 8; ++i)
        session.click(worms[i].first, worms[i].second);
    session.pressDetect(); // APPLY
    ASSERT_EQ(session.view().stage, training::TrainingStage::Applied) << dialogs.texts().back();

    const std::string saved = ReadAll(install / "training.dat");
    EXPECT_NE(saved, kTraining);
    // The line break in front makes sure that dt begins a line of its own and isn't found inside
    // another entry.
    EXPECT_NE(saved.find("\r\ndt "), std::string::npos) << saved; // the 24th key
    EXPECT_EQ(ReadAll(install / "training.def"), "the next acquisition's default");
    EXPECT_TRUE(ReadAll(install / "descriptor.txt") == "the acquisition screen's samples")
        << "the acquisition screen's samples were overwritten";
    const std::string descriptor = ReadAll(install / "descriptor.dat");
    // The blocks count from 0, so eight clicks give Block[0], at the very start of the file, up to
    // Block[7].
    EXPECT_EQ(descriptor.rfind("Block[0]\r\n", 0), 0u);
    EXPECT_NE(descriptor.find("Block[7]\r\n"), std::string::npos);
}

} // namespace
} // namespace nd::workbench
