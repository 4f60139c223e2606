#include "tracking/live_tracker.h"

#include <gtest/gtest.h>

#include "tests/tracking/detection_fixtures.h"
#include "util/text_file.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ScratchFolder;

struct RecordingCanvas : TrailCanvas {
    std::vector<std::string> lines;
    void line(int x1, int y1, int x2, int y2, Colour colour) override {
        lines.push_back(std::to_string(x1) + "," + std::to_string(y1) + "->" + std::to_string(x2) +
                        "," + std::to_string(y2) + " " + std::to_string(colour.r) + "/" +
                        std::to_string(colour.g) + "/" + std::to_string(colour.b));
    }
};

TEST(TrackNextFrame, FollowsTheFileAsTheDetectorAppendsToIt) {
    ScratchFolder acq;
    LiveRecording rec;
    StartLiveRecording(rec, acq.str(), 10, 10);

    auto nothing = TrackNextFrame(rec, 28);
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing->frame, -1);
    EXPECT_EQ(rec.framesRead, 0);

    const std::string b0 = testing::WormsBlock(2, Frame{0, {Blob{100, 100}}}, true);
    const std::string b1 =
        testing::WormsBlock(2, Frame{1, {Blob{103, 100}, Blob{300, 300}}}, false);
    testing::WriteBytes(acq / kWormsFile, b0 + b1.substr(0, 10));
    RecordingCanvas canvas;
    auto first = TrackNextFrame(rec, 28, &canvas);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->frame, 0);
    EXPECT_EQ(first->frameLabel, "#0");
    EXPECT_EQ(TrackNextFrame(rec, 28)->frame, -1); // second block incomplete
    EXPECT_EQ(rec.framesRead, 1);
    EXPECT_TRUE(canvas.lines.empty());

    testing::WriteBytes(acq / kWormsFile, b0 + b1);
    auto second = TrackNextFrame(rec, 28, &canvas);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->frame, 1);
    EXPECT_EQ(rec.lastTrackedFrame, 1);
    EXPECT_EQ(testing::ReadBytes(acq / kTrailsFile),
              "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n"
              "0;0;100;100;0;30;6;4;0\r\n"
              "1;0;103;100;0;30;6;4;0\r\n"
              "1;1;300;300;0;30;6;4;0\r\n");
    // Only track 0 has a position in the previous trail slot.
    EXPECT_EQ(canvas.lines, std::vector<std::string>{"100,100->103,100 0/0/0"});
}

TEST(TrackNextFrame, FrameNumberGoingBackwardsIsRefused) {
    ScratchFolder acq;
    testing::WriteBytes(acq / kWormsFile,
                        testing::WormsFile(2, {Frame{4, {Blob{1, 1}}}, Frame{3, {}}}));
    LiveRecording rec;
    StartLiveRecording(rec, acq.str(), 10, 10);
    ASSERT_EQ(TrackNextFrame(rec, 28)->frame, 4);
    auto back = TrackNextFrame(rec, 28);
    ASSERT_FALSE(back.ok());
    EXPECT_NE(back.error().find("frame 3 follows frame 4 at offset 26"), std::string::npos)
        << back.error();
    EXPECT_EQ(rec.framesRead, 1);
}

TEST(TrackNextFrame, TrailRingWrapsAfterSixtyOneFrames) {
    ScratchFolder acq;
    std::vector<Frame> frames;
    for (int k = 0; k < 63; ++k) {
        frames.push_back(Frame{k, {Blob{100 + k, 100}}});
    }
    testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
    LiveRecording rec;
    StartLiveRecording(rec, acq.str(), 10, 10);
    RecordingCanvas canvas;
    while (TrackNextFrame(rec, 28, &canvas)->frame >= 0) {
    }
    ASSERT_EQ(canvas.lines.size(), 62u);
    EXPECT_EQ(canvas.lines[58], "158,100->159,100 0/0/0"); // slot 60 from slot 59
    EXPECT_EQ(canvas.lines[59], "159,100->160,100 0/0/0"); // slot 0 from slot 60
    EXPECT_EQ(canvas.lines[61], "161,100->162,100 0/0/0");
}

TEST(LiveFigures, ParticleFigureAveragesMatchedTracksPerFrame) {
    // Frames 1-3 match 2, 1 and 1 existing tracks: S / F = 4/3, + 0.2 = 1.53 -> 2.
    ScratchFolder acq;
    testing::WriteBytes(
        acq / kWormsFile,
        testing::WormsFile(2, {Frame{0, {Blob{100, 100}, Blob{300, 300}}},
                               Frame{1, {Blob{101, 100}, Blob{301, 300}}},
                               Frame{2, {Blob{102, 100}}}, Frame{3, {Blob{103, 100}}}}));
    LiveRecording rec;
    StartLiveRecording(rec, acq.str(), 10, 10);
    ASSERT_EQ(TrackNextFrame(rec, 28)->frame, 0);
    EXPECT_FALSE(rec.figures.hasParticle);
    while (TrackNextFrame(rec, 28)->frame >= 0) {
    }
    EXPECT_TRUE(rec.figures.hasParticle);
    EXPECT_EQ(rec.figures.particle, 2);
    EXPECT_FALSE(rec.figures.hasMotion); // no track has 10 counted steps yet
}

TEST(LiveFigures, MovingAndStillWormsAfterTwelveFrames) {
    // Worm A moves 10 px per frame to the right, worm B stays (20 px per mm, so A stays
    // below the 0.7 mm/s cap of the histogram scale).
    ScratchFolder acq;
    std::vector<Frame> frames;
    for (int k = 0; k < 12; ++k) {
        frames.push_back(Frame{k, {Blob{100 + 10 * k, 100}, Blob{500, 500}}});
    }
    testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
    LiveRecording rec;
    StartLiveRecording(rec, acq.str(), 20, 20);
    while (TrackNextFrame(rec, 28)->frame >= 0) {
    }
    ASSERT_EQ(rec.motion.size(), 2u);
    EXPECT_EQ(rec.motion[0].Steps, 11);
    EXPECT_EQ(rec.motion[1].Steps, 11);
    EXPECT_EQ(rec.motion[1].DistanceMm, 0);
    EXPECT_EQ(rec.motion[0].AnchorX, 110); // the first update after placing
    // Worked by hand: frames 1 and 2 count nothing (step average 0, then 2 px, and no net
    // rate yet). From frame 3 on A is moving and each step is half the way from the
    // smoothed position: 112 -> 130 is 9 px, 121 -> 140 is 9.5 px, then from 130 (130.5
    // rounded to even) 10 px for frames 5-11. (9 + 9.5 + 7 * 10) / 20 = 4.425 mm in 11
    // steps.
    EXPECT_NEAR(rec.motion[0].DistanceMm, 4.425, 1e-12);
    EXPECT_NEAR(rec.motion[0].Speed, 4.425 / 11, 1e-12);
    const auto& f = rec.figures;
    EXPECT_EQ(f.particle, 2);
    EXPECT_EQ(f.countedTracks, 2);
    ASSERT_TRUE(f.hasMotion);
    // The distance is per particle (4.425 / 2 = 2.21), the speed the mean of both tracks
    // ((0.402 + 0) / 2 = 0.20).
    EXPECT_EQ(f.distanceText, "2.2");
    EXPECT_EQ(f.speedText, "0.20");
    // Four bins plus the top one; the fastest track sits in the top bin f = B, whose top
    // is that track's speed (below the 0.7 mm/s cap).
    EXPECT_EQ(f.histogram.binCount, 4);
    EXPECT_EQ(f.histogram.counts, (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_NEAR(f.histogram.top, 4.425 / 11, 1e-12);
    EXPECT_EQ(f.histogram.edges.front(), "0.00");
    EXPECT_EQ(f.histogram.edges[4], "0.40");
}

TEST(UpdateLiveMotion, StillAnimalNeverAddsDistance) {
    LiveMotion m;
    for (long frame = 0; frame < 30; ++frame) {
        UpdateLiveMotion(m, 200, 200, frame, 10, 10);
    }
    EXPECT_EQ(m.Steps, 29);
    EXPECT_EQ(m.DistanceMm, 0);
    EXPECT_EQ(m.NetRate, 0);
    EXPECT_EQ(m.StepAverage, 0);
}

} // namespace
} // namespace nd::tracking
