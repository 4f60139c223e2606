// One behaviour suite run against both trackers: they share the matching rule, so the
// same detection blocks must give the same track file.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/tracking/detection_fixtures.h"
#include "tracking/live_tracker.h"
#include "tracking/retrack.h"
#include "util/text_file.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ScratchFolder;

// Rows of worm_trails.csv below the header.
using Rows = std::vector<std::string>;

class TrackerUnderTest {
public:
    virtual ~TrackerUnderTest() = default;
    virtual Rows run(const std::vector<Frame>& frames, double maxTravel) = 0;

protected:
    static Rows ReadRows(const ScratchFolder& acq) {
        auto lines = util::ReadLines(acq / kTrailsFile);
        EXPECT_TRUE(lines.ok());
        EXPECT_FALSE(lines->empty());
        EXPECT_EQ(lines->front(), kTrailsHeader);
        return Rows(lines->begin() + 1, lines->end());
    }
};

class LiveUnderTest : public TrackerUnderTest {
public:
    Rows run(const std::vector<Frame>& frames, double maxTravel) override {
        ScratchFolder acq;
        testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
        LiveRecording rec;
        StartLiveRecording(rec, acq.str(), 10, 10);
        for (;;) {
            auto step = TrackNextFrame(rec, maxTravel);
            EXPECT_TRUE(step.ok());
            if (!step.ok() || step->frame < 0) {
                break;
            }
        }
        EXPECT_EQ(rec.framesRead, static_cast<long>(frames.size()));
        return ReadRows(acq);
    }
};

class RetrackUnderTest : public TrackerUnderTest {
public:
    Rows run(const std::vector<Frame>& frames, double maxTravel) override {
        ScratchFolder acq;
        testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
        auto result = RetrackAcquisition(acq.str(), FrameUsability{}, RetrackOptions{maxTravel});
        EXPECT_TRUE(result.ok()) << result.error();
        return ReadRows(acq);
    }
};

using Factory = std::unique_ptr<TrackerUnderTest> (*)();

class TrackerBehaviour : public ::testing::TestWithParam<Factory> {
protected:
    Rows Run(const std::vector<Frame>& frames, double maxTravel = 28) {
        return GetParam()()->run(frames, maxTravel);
    }
};

std::string Row(long frame, int id, int x, int y, int lost, int shape = 0) {
    return std::to_string(frame) + ";" + std::to_string(id) + ";" + std::to_string(x) + ";" +
           std::to_string(y) + ";" + std::to_string(lost) + ";30;6;4;" + std::to_string(shape);
}

TEST_P(TrackerBehaviour, FirstFrameStartsOneTrackPerDetectionWithItsFrameNumber) {
    EXPECT_EQ(Run({Frame{5, {Blob{100, 100, 30, 6, 4, 77}, Blob{0, 50}, Blob{300, 300}}}}),
              (Rows{Row(5, 0, 100, 100, 0, 77), Row(5, 1, 300, 300, 0)}));
}

TEST_P(TrackerBehaviour, CrossingWormsGiveTheSharedDetectionToTheNearerTrack) {
    // Both tracks pick the detection at (110, 100); track 1 is nearer. Track 0 repeats its
    // position with Lost 1 and the other detection starts track 2.
    const auto rows = Run(
        {Frame{0, {Blob{100, 100}, Blob{115, 100}}}, Frame{1, {Blob{110, 100}, Blob{140, 100}}}});
    EXPECT_EQ(rows, (Rows{Row(0, 0, 100, 100, 0), Row(0, 1, 115, 100, 0), Row(1, 0, 100, 100, 1),
                          Row(1, 1, 110, 100, 0), Row(1, 2, 140, 100, 0)}));
}

TEST_P(TrackerBehaviour, DistanceIsRoundedBeforeItIsComparedWithMaxTravel) {
    // sqrt(27^2 + 6^2) = 27.66 rounds to 28: not below 28, a new track.
    // sqrt(27^2 + 5^2) = 27.46 rounds to 27: matched.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{127, 106}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 100, 100, 1), Row(1, 1, 127, 106, 0)}));
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{127, 105}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 127, 105, 0)}));
    // A real travel limit: 27.66 is not below 27.5 either, 27.46 is.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{127, 105}}}}, 27.5).back(),
              Row(1, 0, 127, 105, 0));
}

TEST_P(TrackerBehaviour, RunningMinimumComparesWithTheRoundedBest) {
    // 5.39 then 5.10: the second is not below 5, the first stays the match.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{105, 102}, Blob{105, 101}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 105, 102, 0), Row(1, 1, 105, 101, 0)}));
    // 5.66 then 5.83: the second is below 6 and takes the match though it is farther.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{104, 104}, Blob{105, 103}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 105, 103, 0), Row(1, 1, 104, 104, 0)}));
}

std::vector<Frame> Disappearing(int missing) {
    // Worm A stays at (500, 500) throughout; worm B at (100, 100) vanishes for `missing`
    // frames and comes back 3 pixels away.
    std::vector<Frame> frames{Frame{0, {Blob{100, 100}, Blob{500, 500}}}};
    for (int k = 1; k <= missing; ++k) {
        frames.push_back(Frame{k, {Blob{500, 500}}});
    }
    frames.push_back(Frame{missing + 1, {Blob{103, 100}, Blob{500, 500}}});
    return frames;
}

TEST_P(TrackerBehaviour, TrackSurvivesNineMissingFramesButNotTen) {
    const auto nine = Run(Disappearing(9));
    EXPECT_EQ(nine[nine.size() - 4], Row(9, 0, 100, 100, 9));
    EXPECT_EQ(nine[nine.size() - 2], Row(10, 0, 103, 100, 0));
    EXPECT_EQ(nine.back(), Row(10, 1, 500, 500, 0));

    const auto ten = Run(Disappearing(10));
    EXPECT_EQ(ten[ten.size() - 5], Row(9, 0, 100, 100, 9));
    EXPECT_EQ(ten[ten.size() - 3], Row(10, 1, 500, 500, 0)); // track 0 is finished
    EXPECT_EQ(ten[ten.size() - 2], Row(11, 1, 500, 500, 0));
    EXPECT_EQ(ten.back(), Row(11, 2, 103, 100, 0));
}

TEST_P(TrackerBehaviour, EmptyFrameAgesEveryTrackAndStartsNone) {
    EXPECT_EQ(
        Run({Frame{0, {Blob{100, 100}, Blob{200, 200}}}, Frame{1, {}}, Frame{2, {Blob{101, 100}}}}),
        (Rows{Row(0, 0, 100, 100, 0), Row(0, 1, 200, 200, 0), Row(1, 0, 100, 100, 1),
              Row(1, 1, 200, 200, 1), Row(2, 0, 101, 100, 0), Row(2, 1, 200, 200, 2)}));
}

TEST_P(TrackerBehaviour, EmptyFirstFrameLeavesLaterTracksNumberedFromZero) {
    EXPECT_EQ(Run({Frame{0, {}}, Frame{1, {Blob{100, 100}}}, Frame{2, {Blob{102, 100}}}}),
              (Rows{Row(1, 0, 100, 100, 0), Row(2, 0, 102, 100, 0)}));
}

TEST_P(TrackerBehaviour, NewTracksFollowInDetectionOrderAfterExistingIds) {
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}},
                   Frame{1, {Blob{900, 900}, Blob{101, 100}, Blob{50, 700}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 101, 100, 0), Row(1, 1, 900, 900, 0),
                    Row(1, 2, 50, 700, 0)}));
}

INSTANTIATE_TEST_SUITE_P(BothTrackers, TrackerBehaviour,
                         ::testing::Values(
                             +[]() -> std::unique_ptr<TrackerUnderTest> {
                                 return std::make_unique<LiveUnderTest>();
                             },
                             +[]() -> std::unique_ptr<TrackerUnderTest> {
                                 return std::make_unique<RetrackUnderTest>();
                             }),
                         [](const ::testing::TestParamInfo<Factory>& param) {
                             return param.index == 0 ? std::string("Live")
                                                     : std::string("Reprocessing");
                         });

TEST(TrackColour, PaletteRepeatsEverySixteenIds) {
    EXPECT_EQ(TrackColour(0), (Colour{0, 0, 0}));
    EXPECT_EQ(TrackColour(1), (Colour{255, 0, 0}));
    EXPECT_EQ(TrackColour(4), (Colour{192, 64, 128}));
    EXPECT_EQ(TrackColour(15), (Colour{0, 128, 192}));
    EXPECT_EQ(TrackColour(16), TrackColour(0));
    EXPECT_EQ(TrackColour(32000), TrackColour(0));
}

} // namespace
} // namespace nd::tracking

namespace nd::tracking {
namespace {

TEST(DetectionGrid, AgreesWithTheOrderedScanWheneverAMatchCanResult) {
    // Dense, sparse and clustered frames, travel limits with and without a fraction.
    std::mt19937 rng(7);
    for (const int spread : {60, 400, 1600}) {
        for (const double maxTravel : {1.0, 5.5, 28.0, 31.25, 200.0}) {
            for (int frame = 0; frame < 20; ++frame) {
                std::uniform_int_distribution<int> coord(1, spread);
                std::vector<DetectionRecord> detections(
                    static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 255)(rng)));
                for (auto& d : detections) {
                    d.X = coord(rng);
                    d.Y = coord(rng);
                }
                const DetectionGrid grid(detections, maxTravel);
                for (int probe = 0; probe < 50; ++probe) {
                    const int x = coord(rng);
                    const int y = coord(rng);
                    const Nearest scan = NearestDetection(detections, x, y);
                    const Nearest fast = grid.nearest(x, y);
                    const bool scanMatches = scan.detection >= 0 && scan.distance < maxTravel;
                    const bool fastMatches = fast.detection >= 0 && fast.distance < maxTravel;
                    ASSERT_EQ(scanMatches, fastMatches) << spread << " " << maxTravel;
                    if (scanMatches) {
                        ASSERT_EQ(scan.detection, fast.detection) << spread << " " << maxTravel;
                        ASSERT_EQ(scan.distance, fast.distance);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace nd::tracking
