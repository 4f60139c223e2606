// Training on a real simulated preview: eight worms clicked at their true positions,
// APPLY, then TEST TRAINING runs the real picdec and blobscan on the preview. The
// detections are matched to the simulator's ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "platform/plain_services.h"
#include "tests/acquisition/sim_install.h"
#include "tests/support/test_doubles.h"
#include "training/session/training_session.h"
#include "util/text_file.h"

namespace nd::training {
namespace {

// Position of one simulated worm in pixels of the recorded frame, the scale in which clicks and
// detections are compared with it below.
struct Truth {
    double x, y;
};

std::vector<Truth> FrameZeroTruth(const std::filesystem::path& file) {
    std::vector<Truth> out;
    auto lines = util::ReadLines(file);
    for (size_t i = 1; lines && i < lines->size(); ++i) {
        int frame = 0, station = 0, animal = 0, moving = 0;
        double x = 0, y = 0, speed = 0;
        if (std::sscanf((*lines)[i].c_str(), "%d,%d,%d,%lf,%lf,%d,%lf", &frame, &station, &animal,
                        &x, &y, &moving, &speed) == 7 &&
            frame == 0) {
            out.push_back({x, y});
        }
    }
    return out;
}

// Walks one training from clicks to detections. The order of the presses matters, because the same
// two buttons do different things from stage to stage.
TEST(TrainingOnSimulator, TestTrainingFindsTheWormsOfThePreview) {
    testing::SimInstall install;
    const auto acq = install.dir / "acq";
    std::string err;
    ASSERT_EQ(simtest::runSim({"record", "--out", acq.string(), "--frames", "1", "--station", "1",
                               "--seed", "7", "--truth", (install.dir / "truth.csv").string()},
                              err),
              0)
        << err;
    std::filesystem::copy_file(acq / "img" / "c1_1_1_1f0.jpg", install.dir / "preview.jpg");
    const auto truth = FrameZeroTruth(install.dir / "truth.csv");
    // Eight entries are indexed as clicks below; ten or more also leaves worms the detector must
    // find without having been trained on them.
    ASSERT_GE(truth.size(), 10u);

    platform::SpawnProcessStarter processes;
    testing::ChildAwareClock clock(processes);
    platform::ScriptedDialogs dialogs;
    ParameterPanel params(install.dir.str(), dialogs);
    ASSERT_EQ(params.load(), LoadOutcome::CreatedDefaults);
    TrainingSession session(install.dir.str(), params, clock, dialogs, processes);

    dialogs.scriptAnswer(platform::Answer::Yes);
    session.pressClear();
    for (size_t i = 0; i < 8; ++i) {
        session.click(std::round(truth[i].x), std::round(truth[i].y));
    }
    ASSERT_EQ(session.view().count(), 8);
    session.pressDetect(); // APPLY
    // Collects the messages told to the operator and leaves out other kinds of dialog record, such
    // as a question answered by the script.
    const auto told = [&dialogs] {
        std::vector<std::string> out;
        for (const auto& r : dialogs.records()) {
            if (r.kind == "tell") {
                out.push_back(r.text);
            }
        }
        return out;
    };
    ASSERT_EQ(session.view().stage, TrainingStage::Applied);
    ASSERT_TRUE(told().empty()) << told().front();
    EXPECT_EQ(session.view().clearCaption, "OK");
    EXPECT_EQ(session.view().lastTraining, "[ 2025-01-31 ]");

    // The trained values, saved at once, and the samples.
    const std::string saved = install.dir.read("training.dat");
    EXPECT_EQ(saved, install.dir.read("training.def"));
    EXPECT_EQ(util::SplitLines(saved).size(), 18u);
    EXPECT_NE(saved.find("pl  "), std::string::npos) << "whole numbers with a leading blank";
    EXPECT_EQ(saved.find(","), std::string::npos);
    const std::string descriptor = install.dir.read("descriptor.txt");
    // A search from the end that is limited to position 0 can match only at the very start, so
    // this tests a prefix.
    EXPECT_EQ(descriptor.rfind("Block[0]\r\n", 0), 0u);
    EXPECT_NE(descriptor.find("Block[7]\r\n"), std::string::npos);
    // Blocks count from 0, so eight clicks give Block[0] to Block[7] and a Block[8] would be a
    // ninth sample.
    EXPECT_EQ(descriptor.find("Block[8]"), std::string::npos);
    // The result marks: each worm's dark pixels in red, its square and its number.
    const auto marks = session.overlay();
    ASSERT_EQ(marks.pixels.size(), 1u);
    // The worms share one layer of points; more than 80 means over ten dark pixels per worm on
    // average.
    EXPECT_GT(marks.pixels[0].points.size(), 8u * 10);
    EXPECT_EQ(marks.texts.size(), 8u);

    session.pressClear();  // OK
    session.pressDetect(); // TEST TRAINING
    ASSERT_TRUE(told().empty()) << told().front();
    const auto found = session.overlay().rects;
    ASSERT_FALSE(found.empty()) << "the detector wrote nothing in time";
    // One flag per worm, so several detections on the same worm count once towards coverage.
    std::vector<bool> matched(truth.size(), false);
    int falseOnes = 0;
    for (const auto& r : found) {
        const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        bool hit = false;
        // The loop goes on after a hit, so a detection within 6 pixels of two worms marks both.
        for (size_t t = 0; t < truth.size(); ++t) {
            if (std::hypot(truth[t].x - cx, truth[t].y - cy) <= 6) {
                matched[t] = true;
                hit = true;
            }
        }
        falseOnes += hit ? 0 : 1;
    }
    // With 10 worms none may be missed, as 9 of 10 is 0.90; with 20 one may, 19 of 20 being 0.95.
    const double coverage =
        double(std::count(matched.begin(), matched.end(), true)) / double(truth.size());
    EXPECT_GE(coverage, 0.95) << found.size() << " found for " << truth.size() << " worms";
    // One stray in 20 detections is just allowed at 0.05; with fewer than 20 none is.
    EXPECT_LE(double(falseOnes) / double(found.size()), 0.05);
    EXPECT_EQ(session.overlay().texts.back().colour, overlay::kBlue);
}

// "Auto" on the preview: the picked worms are selected as clicks (red squares and
// numbers on the preview), APPLY trains on them; on an empty plate the operator is told
// why nothing was picked and no training starts.
TEST(TrainingOnSimulator, AutoSelectsWormsOfThePreviewForApply) {
    testing::SimInstall install;
    std::string err;
    // Both recordings use seed 7 and differ in station and folder; the one from station 6 serves
    // as the plate without worms.
    for (const auto& [station, folder] : {std::pair{"1", "acq"}, std::pair{"6", "empty"}}) {
        ASSERT_EQ(simtest::runSim({"record", "--out", (install.dir / folder).string(), "--frames",
                                   "1", "--station", station, "--seed", "7", "--truth",
                                   (install.dir / folder).string() + ".csv"},
                                  err),
                  0)
            << err;
    }
    const auto preview = install.dir / "preview.jpg";
    std::filesystem::copy_file(install.dir / "empty" / "img" / "c1_1_1_1f0.jpg", preview);
    const auto truth = FrameZeroTruth(install.dir / "acq.csv");

    platform::SpawnProcessStarter processes;
    testing::ChildAwareClock clock(processes);
    platform::ScriptedDialogs dialogs;
    ParameterPanel params(install.dir.str(), dialogs);
    ASSERT_EQ(params.load(), LoadOutcome::CreatedDefaults);
    TrainingSession session(install.dir.str(), params, clock, dialogs, processes);

    session.pressAuto();
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].text.rfind("No worms picked: found 0 animal-like blobs", 0), 0u)
        << dialogs.records()[0].text;
    EXPECT_EQ(session.view().stage, TrainingStage::Idle);

    // The empty plate's picture is still there, and without overwrite_existing the copy would
    // throw.
    std::filesystem::copy_file(install.dir / "acq" / "img" / "c1_1_1_1f0.jpg", preview,
                               std::filesystem::copy_options::overwrite_existing);
    session.pressAuto();
    ASSERT_EQ(dialogs.records().size(), 1u) << dialogs.records().back().text;
    const auto& v = session.view();
    ASSERT_EQ(v.stage, TrainingStage::Selecting);
    EXPECT_EQ(v.detectCaption, "APPLY");
    ASSERT_GE(v.points.size(), 5u);
    ASSERT_LE(v.points.size(), 8u);
    EXPECT_EQ(v.hint, std::to_string(v.points.size()) + kAutoHint);
    for (const auto& p : v.points) {
        // The start value is far beyond the 6 pixel limit, so an empty truth list fails the check
        // instead of passing it.
        double nearest = 1e9;
        for (const auto& t : truth) {
            nearest = std::min(nearest, std::hypot(t.x - p.x, t.y - p.y));
        }
        EXPECT_LE(nearest, 6) << p.x << "," << p.y << " is no worm";
    }
    const auto marks = session.overlay();
    EXPECT_EQ(marks.rects.size(), v.points.size());
    EXPECT_EQ(marks.texts.back().text, std::to_string(v.points.size()));

    // A second press replaces the selection rather than adding to it.
    const auto first = v.points.size();
    // The count was taken as a number before this press, so it still holds the old size when the
    // new selection is compared with it.
    session.pressAuto();
    EXPECT_EQ(session.view().points.size(), first);
    EXPECT_EQ(session.overlay().rects.size(), first);

    session.pressDetect(); // APPLY
    ASSERT_EQ(session.view().stage, TrainingStage::Applied);
    EXPECT_FALSE(session.view().autoEnabled);
    EXPECT_EQ(dialogs.records().size(), 1u);
    const std::string descriptor = install.dir.read("descriptor.txt");
    // With 8 picks, Block[7] must be there and Block[8] must not: one sample per picked worm.
    EXPECT_NE(descriptor.find("Block[" + std::to_string(first - 1) + "]\r\n"), std::string::npos);
    EXPECT_EQ(descriptor.find("Block[" + std::to_string(first) + "]"), std::string::npos);
}

} // namespace
} // namespace nd::training
