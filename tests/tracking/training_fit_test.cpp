// The training-fit judgement: figures from the detection and track files, and the rule
// that turns them into one warning sentence.
#include "tracking/training_fit.h"

#include <gtest/gtest.h>

#include "tests/tracking/detection_fixtures.h"
#include "tracking/retrack.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ScratchFolder;

TEST(TrainingFit, TheRuleWarnsOnPiecesAndNamesTheFigures) {
    struct Case {
        const char* what;
        TrainingFit fit;
        bool warns;
    };
    // The helper gives every case the same 503 track numbers; the figure shows up only in the
    // sentence checked at the end.
    const auto fit = [](int frames, double perFrame, double tracked, double shortShare) {
        TrainingFit f;
        f.frames = frames;
        f.detectionsPerFrame = perFrame;
        f.animalsTracked = tracked;
        f.shortTrackShare = shortShare;
        f.trackNumbers = 503;
        return f;
    };
    // The cases separate the triggers. 50.4 of 65.5 detections followed warns although few tracks
    // are short, and a short share of 0.15 warns although 9.4 of 9.5 are followed. The last two
    // have worse shares, but too few detections or frames keeps them silent.
    for (const auto& c : std::vector<Case>{
             {"a fitting crowded plate", fit(90, 98.1, 96.5, 0.02), false},
             {"a fitting plate, a few lost", fit(90, 7.2, 7.0, 0.04), false},
             {"more detections than animals followed", fit(90, 65.5, 50.4, 0.05), true},
             {"many short tracks", fit(90, 9.5, 9.4, 0.15), true},
             {"too few detections to judge", fit(90, 2.3, 1.8, 0.22), false},
             {"too few frames to judge", fit(5, 65.5, 20, 0.5), false},
         }) {
        // JudgeTrainingFit writes the warning into its argument, so the const case is copied
        // first.
        TrainingFit f = c.fit;
        JudgeTrainingFit(f);
        EXPECT_EQ(!f.warning.empty(), c.warns) << c.what << ": " << f.warning;
    }
    // The sentence shows rounded figures: 65.5 becomes 66 and 50.4 becomes 50.
    TrainingFit pieces = fit(90, 65.5, 50.4, 0.23);
    JudgeTrainingFit(pieces);
    EXPECT_EQ(pieces.warning,
              "66 detections per frame but 50 animals tracked for 10 frames or more, and 503 track "
              "numbers in 90 frames: the animals are cut into pieces; make a training on this "
              "plate");
}

// Three animals crawl steadily; with the misfit each also leaves two pieces that jump
// about and never make a track of ten frames.
TEST(TrainingFit, FiguresComeFromTheDetectionsAndTheRebuiltTracks) {
    for (const bool pieces : {false, true}) {
        ScratchFolder acq;
        std::vector<Frame> frames;
        for (int k = 0; k < 40; ++k) {
            Frame f{k, {Blob{200 + 2 * k, 200}, Blob{600, 300 + 2 * k}, Blob{900 - 2 * k, 800}}};
            if (pieces) {
                // All six pieces share one y per frame, and it changes by 61 or 244 at each step,
                // so a piece has no near successor in the next frame.
                for (int p = 0; p < 6; ++p)
                    f.blobs.push_back(Blob{100 + 150 * p + 97 * (k % 7), 1000 - 61 * (k % 5)});
            }
            frames.push_back(f);
        }
        // The order matters: detections are written, tracks rebuilt from them, and only then
        // judged, since AssessTrainingFit receives nothing but the folder.
        testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
        auto tracks = RetrackAcquisition(acq.str(), FrameUsability{}, RetrackOptions{});
        ASSERT_TRUE(tracks.ok()) << tracks.error();

        auto fit = AssessTrainingFit(acq.str());
        ASSERT_TRUE(fit.ok()) << fit.error();
        EXPECT_EQ(fit->frames, 40);
        EXPECT_DOUBLE_EQ(fit->detectionsPerFrame, pieces ? 9 : 3);
        // The six pieces raise the detections to 9 per frame but must not raise this figure; that
        // gap brings the warning.
        EXPECT_NEAR(fit->animalsTracked, 3, 0.1);
        EXPECT_EQ(fit->warning.empty(), !pieces) << fit->warning;
    }
    // Nothing recorded yet: nothing to judge, no error.
    ScratchFolder empty;
    auto none = AssessTrainingFit(empty.str());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->warning.empty());
}

} // namespace
} // namespace nd::tracking
