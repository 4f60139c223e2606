// The detector's writer against the readers: what blobscan appends is what the trackers,
// the exports and the bad-frame filter read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tools/detect/detection_files.h"
#include "tracking/detection_files.h"
#include "util/text_file.h"
#include "workbench/core/bad_frames.h"

namespace nd::tracking {
namespace {

namespace fs = std::filesystem;

const detect::PlateWindow kPlate{40, 160, 30, 120};

// Appends one frame as blobscan does: the surest detections kept, then the files.
void Detect(const fs::path& folder, std::uint32_t frame, std::uint8_t level,
            std::vector<detect::Detection> detections) {
    const imaging::GrayImage image(200, 150, level);
    detect::KeepSurest(detections);
    ASSERT_TRUE(
        detect::AppendFrameResults({folder, frame}, imaging::GrayView(image), kPlate, detections));
}

TEST(DetectionRoundTrip, TheReadersReadWhatTheDetectorWrites) {
    nd::testing::TempDir acq("roundtrip");
    // Frame 0: 300 detections in scan order, the surest being those with an even X.
    std::vector<detect::Detection> crowd;
    for (int i = 0; i < 300; ++i) {
        detect::Detection d;
        d.x = 10 + i;
        d.y = 20;
        d.size = 30;
        d.score = i % 2 == 0 || i >= 210 ? 1.0 : 0.5; // 150 + 45 surest, then 60 of 105
        crowd.push_back(d);
    }
    Detect(acq.path(), 0, 100, crowd);
    // Frame 1: fields out of range are clamped into 0 ... 32767.
    detect::Detection wild;
    wild.x = 40000.4;
    wild.y = -5;
    wild.size = 70000;
    wild.lengthX = 32767;
    wild.lengthY = 3;
    wild.shape = 0x7FFF;
    wild.background = 255;
    Detect(acq.path(), 1, 100, {wild});
    // Frames 2-19 with one worm; frame 3 flashed.
    for (std::uint32_t f = 2; f < 20; ++f) {
        detect::Detection worm;
        worm.x = 100 + f;
        worm.y = 50;
        Detect(acq.path(), f, f == 3 ? 220 : 100, {worm});
    }

    auto worms = ReadWormsFile(acq.str());
    ASSERT_TRUE(worms.ok()) << worms.error();
    EXPECT_EQ(worms->version, kWormsFormatVersion);
    ASSERT_EQ(worms->blocks.size(), 20u);
    const FrameBlock& first = worms->blocks[0];
    ASSERT_EQ(first.count, 255);
    // The 255 kept are the surest, still in scan order: the even X below 210, then the
    // first ones of the rest in order (the stable choice among equally sure ones).
    std::vector<int> xs;
    for (const auto& r : first.records) {
        xs.push_back(r.X);
    }
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_EQ(first.records[0].Index, 1);
    EXPECT_EQ(first.records[254].Index, 255);
    EXPECT_EQ(std::count_if(xs.begin(), xs.end(), [](int x) { return x < 220 && x % 2 == 1; }), 60);
    const DetectionRecord& clamped = worms->blocks[1].records.at(0);
    EXPECT_EQ(clamped.X, 32767);
    EXPECT_EQ(clamped.Y, 0);
    EXPECT_EQ(clamped.Size, 32767);
    EXPECT_EQ(clamped.LengthX, 32767);
    EXPECT_EQ(clamped.Shape, 0x7FFF);
    EXPECT_EQ(clamped.Background, 255);
    for (std::size_t k = 0; k < worms->blocks.size(); ++k) {
        EXPECT_EQ(worms->blocks[k].frame, static_cast<long>(k));
    }
    // The live reader walks the same blocks one by one.
    long position = 1;
    for (long frame = 0; frame < 20; ++frame) {
        auto next = ReadNextFrameDetections(acq.str(), position);
        ASSERT_TRUE(next.ok()) << next.error();
        ASSERT_EQ(next->frame, frame);
        position = next->nextPosition;
    }

    // One header, then one record per frame.
    const auto samplesData = util::ReadFile(acq.path() / kImageFile);
    ASSERT_TRUE(samplesData.ok());
    auto samples = ParseSamplesFile(*samplesData, "xy_image.bin");
    ASSERT_TRUE(samples.ok()) << samples.error();
    ASSERT_EQ(samples->frames.size(), 20u);
    EXPECT_FALSE(samples->truncatedTail || samples->invalidFrame);
    EXPECT_EQ(samples->frames[3].values[0], 220);
    auto bad = workbench::FindBadFrames(acq.str());
    ASSERT_TRUE(bad.ok()) << bad.error();
    EXPECT_EQ(*bad, "3");
}

// A samples file that cannot be read is extended with records only, never given a second
// header in the middle.
TEST(DetectionRoundTrip, NoSecondHeader) {
    nd::testing::TempDir acq("roundtrip");
    const std::string damaged = "\xff\xff\x01";
    ASSERT_TRUE(util::WriteFileAtomic(acq.path() / kImageFile, damaged));
    Detect(acq.path(), 0, 100, {});
    const auto grown = util::ReadFile(acq.path() / kImageFile);
    ASSERT_TRUE(grown.ok());
    // The default places are thirteen: one record of 2 + 13 bytes, no header of 2 + 4 * 13.
    EXPECT_EQ(grown->size(), damaged.size() + 2 + 13);
    EXPECT_EQ(grown->substr(0, damaged.size()), damaged);
}

} // namespace
} // namespace nd::tracking
