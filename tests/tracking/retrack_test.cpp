#include "tracking/retrack.h"

#include <gtest/gtest.h>

#include "tests/tracking/detection_fixtures.h"
#include "util/text_file.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ScratchFolder;

std::vector<std::string> Rows(const ScratchFolder& acq) {
    auto lines = util::ReadLines(acq / kTrailsFile);
    EXPECT_TRUE(lines.ok());
    return lines.ok() ? std::vector<std::string>(lines->begin() + 1, lines->end())
                      : std::vector<std::string>{};
}

std::string Row(long frame, int id, int x, int y, int lost) {
    return std::to_string(frame) + ";" + std::to_string(id) + ";" + std::to_string(x) + ";" +
           std::to_string(y) + ";" + std::to_string(lost) + ";30;6;4;0";
}

FrameUsability Without(std::initializer_list<int> bad) {
    FrameUsability u;
    for (const int n : bad) {
        u.bad.set(static_cast<std::size_t>(n));
    }
    return u;
}

TEST(RetrackAcquisition, BlocksGoToTheirOwnFramesWhenAFrameIsTakenOut) {
    // Frame 1 was found bad after the detector ran, so its block is still in the file.
    // Frame 2 must get frame 2's detections, not frame 1's.
    ScratchFolder acq;
    testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, {Frame{0, {Blob{100, 100}}},
                                                                 Frame{1, {Blob{400, 400}}},
                                                                 Frame{2, {Blob{104, 100}}}}));
    auto result = RetrackAcquisition(acq.str(), Without({1}), RetrackOptions{});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(Rows(acq),
              (std::vector<std::string>{Row(0, 0, 100, 100, 0), Row(2, 0, 104, 100, 0)}));
    EXPECT_EQ(result->tracks, 1);
    EXPECT_EQ(result->rows, 2);
    EXPECT_EQ(result->framesProcessed, 2);
}

TEST(RetrackAcquisition, FramesAreVisitedByNumberUpToThreeHundred) {
    // Frame 1 has no block (no Lost increase), frame 3 has two blocks (the first one
    // counts), the recorded table lacks frame 4, and frame 301 is beyond the limit.
    ScratchFolder acq;
    testing::WriteBytes(
        acq / kWormsFile,
        testing::WormsFile(1, {Frame{0, {Blob{100, 100}}}, Frame{2, {Blob{102, 100}}},
                               Frame{3, {Blob{103, 100}}}, Frame{3, {Blob{900, 900}}},
                               Frame{4, {Blob{800, 800}}}, Frame{301, {Blob{104, 100}}}}));
    FrameUsability usability;
    usability.recorded.emplace();
    usability.recorded->set();
    usability.recorded->reset(4);
    auto result = RetrackAcquisition(acq.str(), usability, RetrackOptions{});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(Rows(acq), (std::vector<std::string>{Row(0, 0, 100, 100, 0), Row(2, 0, 102, 100, 0),
                                                   Row(3, 0, 103, 100, 0)}));
}

// A refused retrack publishes nothing: the earlier track file stays as it was.
TEST(RetrackAcquisition, RefusedInputLeavesTheEarlierTracks) {
    std::string single(1, static_cast<char>(255));
    single.append(16, '\0');
    const struct {
        const char* name;
        std::optional<std::string> bytes;
        std::string reason;
    } cases[] = {
        {"single-frame form", single, "version 255"},
        {"frames going backwards",
         testing::WormsFile(2, {Frame{0, {Blob{1, 1}}}, Frame{5, {}}, Frame{4, {}}}),
         "frame 4 follows frame 5 at offset 38"},
        {"truncated", testing::WormsFile(2, {Frame{0, {Blob{1, 1}}}}).substr(0, 20), "offset 0"},
        {"missing file", std::nullopt, "not found"},
    };
    for (const auto& c : cases) {
        ScratchFolder acq;
        testing::WriteBytes(acq / kTrailsFile, "old rows\r\n");
        if (c.bytes) {
            testing::WriteBytes(acq / kWormsFile, *c.bytes);
        }
        auto result = RetrackAcquisition(acq.str(), FrameUsability{}, RetrackOptions{});
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().rfind("error processing all routes file", 0), 0u) << c.name;
        EXPECT_NE(result.error().find(c.reason), std::string::npos)
            << c.name << ": " << result.error();
        EXPECT_EQ(testing::ReadBytes(acq / kTrailsFile), "old rows\r\n") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(acq.path()),
                                std::filesystem::directory_iterator()),
                  c.bytes ? 2 : 1)
            << c.name << ": no temporary file is left behind";
    }
}

// A worm moving 10 px per frame along x for frames 0-3, then a detection at `x` in
// frame `last`.
std::vector<std::string> FilterCase(bool filter, long last, int x) {
    ScratchFolder acq;
    testing::WriteBytes(
        acq / kWormsFile,
        testing::WormsFile(2, {Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{110, 100}}},
                               Frame{2, {Blob{120, 100}}}, Frame{3, {Blob{130, 100}}},
                               Frame{last, {Blob{x, 100}}}}));
    RetrackOptions options;
    options.predictionFilter = filter;
    auto result = RetrackAcquisition(acq.str(), FrameUsability{}, options);
    EXPECT_TRUE(result.ok());
    return Rows(acq);
}

TEST(RetrackAcquisition, PredictionFilterRejectsMatchesFarFromTheExpectedPosition) {
    // Predicted 140 at frame 4; 125 lies 15 from it (not below 28 / 2 = 14).
    EXPECT_EQ(FilterCase(false, 4, 125).back(), Row(4, 0, 125, 100, 0));
    const auto filtered = FilterCase(true, 4, 125);
    EXPECT_EQ(filtered[filtered.size() - 2], Row(4, 0, 130, 100, 1));
    EXPECT_EQ(filtered.back(), Row(4, 1, 125, 100, 0));
    // 13 from the prediction passes.
    EXPECT_EQ(FilterCase(true, 4, 127).back(), Row(4, 0, 127, 100, 0));
    // Frame 4 is missing: the prediction looks two frames ahead (150), so 155 passes.
    EXPECT_EQ(FilterCase(true, 5, 155).back(), Row(5, 0, 155, 100, 0));
}

TEST(RetrackAcquisition, HistoryCountsOnlyWrittenRows) {
    // The track is born in frame 1: after frames 1-3 it has three written positions, so
    // the filter does not yet apply in frame 4 and a sharp stop is still matched.
    ScratchFolder acq;
    testing::WriteBytes(
        acq / kWormsFile,
        testing::WormsFile(2, {Frame{0, {}}, Frame{1, {Blob{110, 100}}}, Frame{2, {Blob{120, 100}}},
                               Frame{3, {Blob{130, 100}}}, Frame{4, {Blob{125, 100}}}}));
    RetrackOptions options;
    options.predictionFilter = true;
    ASSERT_TRUE(RetrackAcquisition(acq.str(), FrameUsability{}, options).ok());
    EXPECT_EQ(Rows(acq).back(), Row(4, 0, 125, 100, 0));
}

struct RecordingCanvas : TrailCanvas {
    struct Line {
        int x1, y1, x2, y2;
        Colour colour;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines;
    void line(int x1, int y1, int x2, int y2, Colour colour) override {
        lines.push_back({x1, y1, x2, y2, colour});
    }
};

TEST(RetrackAcquisition, MatchedTracksDrawTheirStepInTheirColour) {
    ScratchFolder acq;
    testing::WriteBytes(acq / kWormsFile,
                        testing::WormsFile(2, {Frame{0, {Blob{100, 100}, Blob{300, 300}}},
                                               Frame{1, {Blob{104, 100}, Blob{700, 700}}}}));
    RecordingCanvas canvas;
    ASSERT_TRUE(RetrackAcquisition(acq.str(), FrameUsability{}, RetrackOptions{}, &canvas).ok());
    EXPECT_EQ(canvas.lines,
              (std::vector<RecordingCanvas::Line>{{100, 100, 104, 100, TrackColour(0)}}));
}

} // namespace
} // namespace nd::tracking
