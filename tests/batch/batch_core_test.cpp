// The batch core: spot positions and values, the 6 % rule and the check-file lines, the
// frame folder conventions, moved frames, and the block activity.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "batch/activity.h"
#include "batch/image_set.h"
#include "batch/plate_region.h"
#include "batch/verification.h"
#include "tests/batch/batch_fixture.h"
#include "tests/support/temp_dir.h"

namespace nd::batch {
namespace {

using testing::TempDir;

// 312.5 goes down to 312 and 937.5 goes up to 938. Rounding halves up would give 313 and
// truncating would give 937, so the pair together pins rounding to even.
TEST(Spots, PositionsAroundTheDefaultRegionRoundHalvesToEven) {
    const auto s = SpotPositions(PlateRegion{});
    // (335 + 1170) / 2 = 752.5 -> 752; (1250) / 4 = 312.5 -> 312; 937.5 -> 938.
    const std::array<Spot, 5> want{{{752, 165}, {752, 1095}, {285, 625}, {410, 312}, {360, 938}}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].x, want[i].x) << "spot " << i + 1;
        EXPECT_EQ(s[i].y, want[i].y) << "spot " << i + 1;
    }
}

// Colour patches at the five spots of a frame of the given size (drawing space scaled).
testing::RgbPicture PatchFrame(int w, int h) {
    testing::RgbPicture p{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * 3, 90)};
    const auto spots = SpotPositions(PlateRegion{});
    const unsigned char colours[5][3] = {
        {200, 100, 50}, {30, 60, 90}, {255, 255, 255}, {0, 200, 0}, {120, 120, 120}};
    for (size_t i = 0; i < 5; ++i) {
        const auto& c = colours[i];
        // Multiplying before dividing keeps the integer scaling usable: at width 800 spot 1 starts
        // at 682 * 800 / 1600 = 341, while 800 / 1600 taken first would be 0.
        testing::FillRect(p, (spots[i].x - 70) * w / 1600, (spots[i].y - 70) * h / 1200,
                          (spots[i].x + 70) * w / 1600, (spots[i].y + 70) * h / 1200, c[0], c[1],
                          c[2]);
    }
    return p;
}

TEST(Spots, ValueIsTheMeanLuminanceOfTheSpotWhateverTheFrameSize) {
    // 0.299 R + 0.587 G + 0.114 B of each patch colour.
    const SpotValues want{124, 55, 255, 117, 120};
    // The spot positions stay in 1600 x 1200 units for the three sizes, so MeasureFrame has to
    // scale them itself; 1024 x 768 adds a factor of 0.64.
    for (const auto& [w, h] : {std::pair{1600, 1200}, std::pair{800, 600}, std::pair{1024, 768}}) {
        const auto values =
            MeasureFrame(testing::EncodeRgbJpeg(PatchFrame(w, h)), SpotPositions(PlateRegion{}));
        ASSERT_TRUE(values) << values.error();
        for (size_t i = 0; i < 5; ++i) {
            // The tolerance takes up JPEG loss and rounding. Patch 2 works out at 8.97 + 35.22 +
            // 10.26 = 54.45, already half a level from the 55 wanted.
            EXPECT_NEAR((*values)[i], want[i], 1) << w << "x" << h << " spot " << i + 1;
        }
    }
}

TEST(Spots, ADamagedFrameIsRefusedWithItsName) {
    TempDir dir;
    auto jpeg = testing::EncodeRgbJpeg(PatchFrame(1600, 1200));
    // The first third keeps the start of the JPEG but breaks off its picture data. The cut frame
    // has to give an error, not five values from a partly decoded picture.
    const auto path = dir.write("c1f3.jpg", jpeg.substr(0, jpeg.size() / 3));
    const auto values = MeasureFrameFile(path.string(), SpotPositions(PlateRegion{}));
    ASSERT_FALSE(values);
    EXPECT_NE(values.error().find("c1f3.jpg"), std::string::npos) << values.error();
}

FrameMeasure Measured(SpotValues v) {
    return {FrameMeasure::Kind::Measured, v, {}};
}

TEST(Judge, LinesErrorsAndAverages) {
    // The vector index is the frame number. The fifteen frames left at 100 hold the averages near
    // 100; a second dark frame would pull the first one to 1600 / 18 = 88.9 and put the good
    // frames outside 6 %.
    std::vector<FrameMeasure> m(20, Measured({100, 100, 100, 100, 100}));
    m[1] = Measured({100, 100, 100, 100, 150}); // one spot far off
    m[2] = {};                                  // missing: no line, not averaged
    m[3] = Measured({0, 100, 100, 100, 100});   // dark first spot: averaged, no line
    m[4] = {FrameMeasure::Kind::Unreadable, {}, "damaged JPEG data"};
    m[5] = Measured({100, 96, 100, 100, 100}); // within 6 %
    const auto r = JudgeFrames(m, "c1_1_1_1f");
    // 18 measured frames, frame 3's zero included.
    EXPECT_DOUBLE_EQ(r.averages[0], 1700.0 / 18);
    EXPECT_DOUBLE_EQ(r.averages[4], 1850.0 / 18);
    // Twenty frames less the missing frame 2 and the dark frame 3. The unreadable frame 4 keeps a
    // line of zeros, so from the third line on the line index and the frame number differ.
    ASSERT_EQ(r.lines.size(), 18u);
    EXPECT_EQ(r.lines[0], "c1_1_1_1f0 1 100 100 100 100 100"); // 5.6 off 94.4: within 6 %
    EXPECT_EQ(r.lines[1], "c1_1_1_1f1 0 100 100 100 100 150 *");
    EXPECT_EQ(r.lines[2], "c1_1_1_1f4 0 0 0 0 0 0 *");
    EXPECT_EQ(r.lines[3], "c1_1_1_1f5 1 100 96 100 100 100");
    // These are frame numbers, not line indexes. Frames 2 and 3 are absent, so the question about
    // renaming does not name them.
    EXPECT_EQ(r.errors, (std::vector<int>{1, 4}));
    EXPECT_EQ(ErrorListText(r.errors), "Reading Error [1 4]. RENAME?");
}

TEST(Judge, FramesWithinSixPercentAreAllGood) {
    std::vector<FrameMeasure> m;
    // The average is 401 / 4 = 100.25. The furthest value, 95, is 5.25 below it, about 5.2 %, so
    // the set stays just inside the limit.
    for (int v : {100, 105, 95, 101}) {
        m.push_back(Measured({v, v, v, v, v}));
    }
    const auto r = JudgeFrames(m, "cf");
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[1], "cf1 1 105 105 105 105 105");
}

TEST(ImageSet, PrefixAndHighestFrameIncludeMovedFrames) {
    TempDir dir;
    for (const char* name :
         {"c1_1_1_1f1.jpg", "c1_1_1_1f2.jpg", "c1_1_1_1f12m.jpg", "c1_1_1_1f9.jpg", "notes.txt"}) {
        dir.write(name, "x");
    }
    const auto range = FindFrameRange(dir.str());
    ASSERT_TRUE(range);
    EXPECT_EQ(range->prefix.file, "c1_1_1_1f");
    // As text "9" sorts after "12", so the highest frame has to come from comparing numbers.
    EXPECT_EQ(range->highest, 12);
    // Frame 3 has no file here: FramePath builds the name without needing the file to exist.
    EXPECT_EQ(FramePath(range->prefix, 3), (dir / "c1_1_1_1f3.jpg").string());
    const auto oneDigit = FindPrefixOneDigit(dir.str());
    ASSERT_TRUE(oneDigit);
    EXPECT_EQ(oneDigit->path, (dir / "c1_1_1_1f").string());
    EXPECT_FALSE(FindPrefixFrameZero(dir.str()));

    TempDir empty;
    EXPECT_FALSE(FindFrameRange(empty.str()));
    EXPECT_FALSE(FindPrefixOneDigit(empty.str()));
    EXPECT_EQ(AcquisitionFolderOfImages((dir / "img").string() + "/"), dir.str());
}

TEST(Region, AcquisitionFileThenInstallationFileThenDefaults) {
    TempDir install, acq;
    // The order is x1, x2, y1, y2. Four distinct texts tell a kept box text from a default or a
    // value read from a file.
    RegionTexts current{"1", "2", "3", "4"};
    // Neither file: the defaults.
    auto r = ReadRegionTexts(acq.str(), install.str(), current);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x1, "335");
    EXPECT_EQ(r->y2, "1035");

    install.write("training.dat", "xs 100\r\nxe 900\r\nys 50\r\nye 700\r\n");
    r = ReadRegionTexts(acq.str(), install.str(), current);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x1, "100");

    // The acquisition's file wins; keys it lacks keep the boxes' texts; "," becomes ".".
    acq.write("training.dat", "x s 400\r\nxe 1200,5\r\npl 30\r\n");
    r = ReadRegionTexts(acq.str(), install.str(), current);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x2, "1200.5");
    // The installation file still holds ys 50 and ye 700, yet 3 and 4 come back: the two files are
    // not merged, and gaps in the chosen one are filled from current.
    EXPECT_EQ(r->y1, "3");
    EXPECT_EQ(r->y2, "4");
    EXPECT_EQ(RegionFromTexts(*r).x2, 1200.5);
}

TEST(Moves, AFrameGoesOnlyWhenItsCopyIsThere) {
    TempDir dir;
    dir.write("cf3.jpg", "frame three");
    dir.write("cf4.jpg", "frame four");
    // A folder takes the name cf4m.jpg, so the name exists although no copy does. FinishMove must
    // not accept the bare name as success, or frame 4 would be lost.
    std::filesystem::create_directories(dir / "cf4m.jpg"); // the copy cannot be made
    const FramePrefix prefix{(dir / "cf").string(), "cf"};

    CopyToMovedName(prefix, 3);
    EXPECT_EQ(FinishMove(prefix, 3), "OK Renaming file #3");
    EXPECT_FALSE(dir.exists("cf3.jpg"));
    EXPECT_EQ(dir.read("cf3m.jpg"), "frame three");

    CopyToMovedName(prefix, 4);
    EXPECT_EQ(FinishMove(prefix, 4), "error renaming File #4");
    EXPECT_EQ(dir.read("cf4.jpg"), "frame four");
}

// Frames of one level each; every pixel of frame f is level(f).
Block UniformBlock(int size, const std::function<int(int)>& level) {
    Block b;
    for (int f = 0; f < kBlockFrames; ++f) {
        // Levels above 127 turn negative where char is signed, so code that reads a row has to go
        // through unsigned char to get 250 back.
        b[static_cast<size_t>(f)] =
            PixelRow(static_cast<size_t>(size), static_cast<char>(level(f)));
    }
    return b;
}

TEST(PixelActivity, EdgesOfTheAnalysedRangeCountZeroForBothPictureSizes) {
    // The whole picture flickers in step by 10 levels: every step of every analysed
    // pixel counts.
    const auto flicker = [](int f) { return 100 + 10 * (f % 2); };
    struct Case {
        int width, height, m, want;
    };
    // m counts from 1. The first counted position is the second pixel of the second row: 202 at
    // width 200, 162 at width 160. The last ones, 27447 and 19200, are included. Ten frames give
    // nine steps, hence 9.
    const Case cases[] = {
        {200, 150, 1, 0},     {200, 150, 200, 0},   {200, 150, 201, 0},   {200, 150, 202, 9},
        {200, 150, 27447, 9}, {200, 150, 27448, 0}, {200, 150, 29999, 0}, {160, 120, 160, 0},
        {160, 120, 161, 0},   {160, 120, 162, 9},   {160, 120, 19200, 9}, {160, 120, 19201, 0},
        {160, 120, 0, 0},
    };
    for (const auto& c : cases) {
        const auto block = UniformBlock(c.width * c.height, flicker);
        EXPECT_EQ(PixelActivityCount(c.m, c.width, block), c.want)
            << c.width << "x" << c.height << " m=" << c.m;
    }
    // Steps of 4 levels are below the threshold; of 5 they count.
    EXPECT_EQ(
        PixelActivityCount(500, 200, UniformBlock(30000, [](int f) { return 100 + 4 * (f % 2); })),
        0);
    EXPECT_EQ(
        PixelActivityCount(500, 200, UniformBlock(30000, [](int f) { return 100 + 5 * (f % 2); })),
        9);
}

TEST(BlockActivity, SumOverTheAnalysedPositions) {
    const auto flicker = [](int f) { return 100 + 10 * (f % 2); };
    const auto big = ComputeBlockActivity(UniformBlock(30000, flicker), 200);
    EXPECT_EQ(big.sum, 9LL * (27447 - 201));
    EXPECT_EQ(big.value, 495); // sqrt(245214) = 495.2
    // The map is indexed from 0 while positions count from 1, so entry 201 is position 202, the
    // first one that counts.
    EXPECT_EQ(big.map[201], 9);
    EXPECT_EQ(big.map[200], 0);

    const auto micro = ComputeBlockActivity(UniformBlock(19200, flicker), 160);
    EXPECT_EQ(micro.sum, 9LL * (19200 - 161));
}

TEST(BlockActivity, AFlashFrameIsReplacedByAGoodNeighbourBeforeCounting) {
    // A still scene with one overexposed frame: without the replacement, the steps into
    // and out of the flash would count at every pixel.
    for (int flash : {0, 5, 9}) {
        const auto r = ComputeBlockActivity(
            UniformBlock(30000, [flash](int f) { return f == flash ? 250 : 100; }), 200);
        EXPECT_EQ(r.sum, 0) << "flash at " << flash;
        EXPECT_TRUE(r.badFrames[static_cast<size_t>(flash)]) << "flash at " << flash;
    }
}

TEST(BlockActivity, DarkPixelsDoNotCount) {
    // Left half bright and still, right half flickering: dark flicker (20/40) is below half
    // the block's mean level and is ignored; bright flicker counts.
    const auto block = [](int low, int high) {
        Block b;
        for (int f = 0; f < kBlockFrames; ++f) {
            PixelRow r(30000, static_cast<char>(200));
            for (int i = 0; i < 30000; ++i) {
                if (i % 200 >= 100) {
                    r[static_cast<size_t>(i)] = static_cast<char>(f % 2 ? high : low);
                }
            }
            b[static_cast<size_t>(f)] = r;
        }
        return b;
    };
    // The frame means alternate between 110 and 120, so the block mean is 115 and half of it 57.5,
    // above both 20 and 40. The step of 20 is over the threshold, so darkness alone keeps the sum
    // at 0. With 180 and 220 the mean is 200 and the limit 100.
    EXPECT_EQ(ComputeBlockActivity(block(20, 40), 200).sum, 0);
    EXPECT_GT(ComputeBlockActivity(block(180, 220), 200).sum, 0);
}

TEST(ActivityRun, ElevenFramesMakeOneBlockAndOneFrameOfTheNext) {
    ActivityRun run(200);
    const auto flicker = UniformBlock(30000, [](int f) { return 100 + 10 * (f % 2); });
    int done = 0;
    for (int n = 0; n <= 10; ++n) {
        // add returns true for the frame that closes a block, here n = 9. Picture n = 10 is
        // flicker[0] again and opens the next block, which leaves position at 1.
        done += run.add(flicker[static_cast<size_t>(n % kBlockFrames)]) ? 1 : 0;
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(run.blocks(), 1);
    EXPECT_EQ(run.position(), 1);
    EXPECT_EQ(run.total(), 495);
    EXPECT_FALSE(IsUsablePicture("Error 5"));
    EXPECT_FALSE(IsUsablePicture(""));
}

TEST(PixelBytes, ReadAfterTheThirdLineFeedAndCutToThePictureSize) {
    std::string pgm = "P5\n200 150\n255\n" + std::string(30000, 'a') + "extra";
    EXPECT_EQ(PixelBytesOfPgm(pgm, PictureSizeFor(false)).size(), 30000u);
    // The cut follows the size passed in, not the header: the same 200 x 150 file gives 160 * 120
    // = 19200 bytes.
    EXPECT_EQ(PixelBytesOfPgm(pgm, PictureSizeFor(true)).size(), 19200u);
    // Short data come back as they are, without padding, although a 2 x 2 header promises four
    // bytes.
    EXPECT_EQ(PixelBytesOfPgm("P5\n2 2\n255\nab", PictureSizeFor(false)), "ab");
    EXPECT_EQ(PixelBytesOfPgm("P5\n2 2", PictureSizeFor(false)), "");
}

} // namespace
} // namespace nd::batch
