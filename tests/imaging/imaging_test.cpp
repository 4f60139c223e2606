// The shared image code: PGM reading and writing, JPEG decoding at every scale, BMP
// writing, box reduction, the plate ellipse and the block activity measure.
#include <gtest/gtest.h>

#include "imaging/block_activity.h"
#include "imaging/bmp.h"
#include "imaging/image_ops.h"
#include "imaging/jpeg_decode.h"
#include "imaging/pgm.h"
#include "tests/imaging/jpeg_fixture.h"
#include "tests/support/temp_dir.h"

namespace nd::imaging {
namespace {

// Pixel values 10 and 0 are the line-feed and NUL bytes, so the round trip also shows that the
// pixel data is carried by length and never cut or skipped as text.
TEST(Pgm, RoundTripAndHeaderForm) {
    GrayImage img(3, 2);
    img.pixels = {0, 10, 20, 200, 254, 255};
    const std::string data = EncodePgm(img);
    EXPECT_EQ(data.substr(0, 11), "P5\n3 2\n255\n"); // three lines ended by line feeds
    auto back = DecodePgm(data);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->pixels, img.pixels);
}

TEST(Pgm, AcceptsCommentsInTheHeader) {
    // The header is 2 wide and 1 high, so exactly two pixel bytes follow it; at(1, 0) takes x
    // first and reads the second one.
    auto img = DecodePgm(std::string("P5\n# made by hand\n2 1\n255\n") + "\x05\x06");
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->at(1, 0), 6);
}

TEST(Pgm, RefusesMalformedPictures) {
    struct Case {
        std::string data, reason;
    } cases[] = {
        {"", "no P5 signature"},
        {"P2\n1 1\n255\n1", "no P5 signature"},
        {"P5\n2 x\n255\n", "malformed PGM header"},
        {"P5\n0 4\n255\n", "no pixels"},
        {"P5\n1 1\n65535\n\x01\x02", "not an 8-bit picture"},
        {"P5\n4 4\n255\n\x01\x02\x03", "truncated pixel data (3 of 16 bytes)"},
    };
    // Each reason is looked for inside the error, so the message may carry more text around it.
    // For the last case 4 x 4 asks for 16 bytes and 3 are there.
    for (const auto& c : cases) {
        auto img = DecodePgm(c.data);
        ASSERT_FALSE(img.ok()) << c.data;
        EXPECT_NE(img.error().find(c.reason), std::string::npos) << img.error();
    }
}

// The header's size is only a claim: a few bytes asking for gigabytes are refused before
// anything is allocated, and a folder is named as one.
TEST(Pgm, ReadingChecksTheFileBeforeAllocating) {
    // Both files hold a header and no pixels. 46341 x 46341 = 2147488281 is just above the largest
    // 32-bit signed value, 2147483647, and 999999 x 999999 is far beyond 32 bits, so the exact
    // byte counts in the messages show that the product is not worked out in a 32-bit int.
    testing::TempDir dir("pgm");
    const auto huge = dir.write("huge.pgm", "P5 46341 46341 255\n");
    const auto larger = dir.write("larger.pgm", "P5 999999 999999 255\n");
    std::filesystem::create_directories(dir.path() / "folder.pgm");
    const struct {
        std::filesystem::path path;
        std::string reason;
    } cases[] = {
        {huge, "truncated pixel data (0 of 2147488281 bytes)"},
        {larger, "truncated pixel data (0 of 999998000001 bytes)"},
        {dir.path() / "folder.pgm", "is not a file"},
    };
    for (const auto& c : cases) {
        // The mapped and the plain reader must refuse the same file for the same reason.
        for (bool mapped : {false, true}) {
            const auto error = mapped ? MappedPgm::Open(c.path).error() : ReadPgm(c.path).error();
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

// A partial box at the right or bottom edge still gives a pixel: 203 / 8 = 25.4 gives 26 and 101 /
// 6 = 16.8 gives 17. Rounding down would lose the edge.
TEST(Jpeg, ScaledSizesRoundUp) {
    const auto jpeg = testing::EncodeJpeg(testing::TestPattern(203, 101));
    struct Case {
        int denominator, width, height;
    } cases[] = {{1, 203, 101}, {2, 102, 51}, {4, 51, 26}, {8, 26, 13}, {3, 68, 34}, {6, 34, 17}};
    for (const auto& c : cases) {
        auto img = DecodeJpegGray(jpeg, c.denominator);
        ASSERT_TRUE(img.ok()) << img.error();
        EXPECT_EQ(img->width, c.width) << "1/" << c.denominator;
        EXPECT_EQ(img->height, c.height) << "1/" << c.denominator;
    }
}

// A scale the decoder cannot do itself averages boxes of the full decode, rounding half
// up; an edge box averages its own pixels only. Flat 8-pixel columns decode exactly, so
// the expected values are worked out by hand: 40 left of x = 16, 200 up to x = 47, 100
// in the last two columns.
TEST(Jpeg, OtherScalesAverageTheFullPicture) {
    // The edges at x = 16 and x = 48 are multiples of 8, so no JPEG block holds two levels. An
    // edge inside a block would be smeared by the lossy coding and the exact comparison below
    // would fail.
    imaging::GrayImage img(50, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 50; ++x) {
            img.at(x, y) = static_cast<std::uint8_t>(x < 16 ? 40 : x < 48 ? 200 : 100);
        }
    }
    // 50 / 3 and 8 / 3 round up to 17 x 3. Box 16 holds just x = 48 and 49, both 100, and the
    // bottom boxes hold two rows instead of three.
    auto third = DecodeJpegGray(testing::EncodeJpeg(img), 3);
    ASSERT_TRUE(third.ok()) << third.error();
    ASSERT_EQ(third->width, 17);
    ASSERT_EQ(third->height, 3);
    // Box 5 holds x = 15, 16, 17: (40 + 200 + 200) / 3 = 146.7.
    const std::vector<int> row = {40,  40,  40,  40,  40,  147, 200, 200, 200,
                                  200, 200, 200, 200, 200, 200, 200, 100};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 17; ++x) {
            EXPECT_EQ(third->at(x, y), row[static_cast<size_t>(x)]) << x << "," << y;
        }
    }
}

// The first half of a JPEG still has a valid start, so the decoder must report the early end as a
// failure instead of handing back a partly filled picture.
TEST(Jpeg, RefusesTruncatedAndForeignData) {
    const auto jpeg = testing::EncodeJpeg(testing::TestPattern(160, 120));
    for (const std::string& data :
         {jpeg.substr(0, jpeg.size() / 2), std::string("not a jpeg"), std::string()}) {
        EXPECT_FALSE(DecodeJpegGray(data, 1).ok()) << data.size();
    }
    // The data is good here, so only the denominator of 0 can be the cause of the refusal.
    EXPECT_FALSE(DecodeJpegGray(jpeg, 0).ok());
}

TEST(ImageOps, ReductionAveragesEdgeBoxesOverTheirOwnPixels) {
    // Five pixels reduced by 3 give two boxes, the second with two pixels. Dividing its sum of 301
    // by a full 3 would give 100 instead of 151.
    GrayImage img(5, 1);
    img.pixels = {10, 20, 30, 100, 201};
    const auto r = ReduceByAveraging(img, 3);
    ASSERT_EQ(r.width, 2);
    EXPECT_EQ(r.at(0, 0), 20);  // (10 + 20 + 30) / 3
    EXPECT_EQ(r.at(1, 0), 151); // (100 + 201) / 2 = 150.5, halves up
}

TEST(ImageOps, PlateEllipseIsInscribedInTheWindow) {
    // The window spans x 100..300 and y 50..150: centre (200, 100), half axes 100 and 50. A point
    // on the outline, such as (100, 100), counts as inside. For (110, 60) the sum is 0.9² + 0.8² =
    // 1.45, above 1.
    const auto e = PlateEllipse::FromWindow(100, 300, 50, 150);
    EXPECT_TRUE(e.contains(200, 100));
    EXPECT_TRUE(e.contains(100, 100));
    EXPECT_FALSE(e.contains(110, 60)); // a corner of the window lies outside
    int first = 0, last = 0;
    ASSERT_TRUE(e.rowSpan(100, 1000, first, last));
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 300);
    // Row 10 lies above the window's top at 50, so there is no span, and first and last must not
    // be used.
    EXPECT_FALSE(e.rowSpan(10, 1000, first, last));
}

TEST(Bmp, GrayPictureIsStoredBottomUpWithPaddedRows) {
    GrayImage img(3, 2);
    img.pixels = {1, 2, 3, 4, 5, 6};
    const std::string bmp = EncodeBmpGray(img);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    // Little-endian, from the low three bytes, enough for a file of 1086 bytes. The cast to
    // unsigned char keeps bytes from 0x80 up from turning negative before the shift.
    const auto u32 = [&](size_t o) {
        return static_cast<unsigned>(static_cast<unsigned char>(bmp[o])) |
               static_cast<unsigned>(static_cast<unsigned char>(bmp[o + 1])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(bmp[o + 2])) << 16;
    };
    EXPECT_EQ(u32(2), bmp.size());
    const size_t offset = u32(10);
    // File header, info header and a palette of 256 entries of 4 bytes. The two padded rows of 4
    // bytes follow, so the whole file is 1078 + 8 = 1086 bytes.
    EXPECT_EQ(offset, 14u + 40u + 1024u);
    // The explicit length of 8 is needed because the padding bytes are NULs, which would end the
    // literal early.
    EXPECT_EQ(bmp.substr(offset, 8), std::string("\x04\x05\x06\0\x01\x02\x03\0", 8));
}

std::vector<GrayImage> StillFrames(int n) {
    GrayImage f(200, 150, 180);
    return std::vector<GrayImage>(static_cast<size_t>(n), f);
}

TEST(BlockActivity, StillFramesShowNoActivity) {
    const auto a = ComputeBlockActivity(StillFrames(10), {40, 160, 20, 130}, 6);
    EXPECT_EQ(a.totalEvents, 0);
    EXPECT_EQ(a.value, 0);
}

TEST(BlockActivity, AMovingSpotCountsInItsGridCell) {
    auto frames = StillFrames(10);
    // The 4 x 4 spot moves one pixel right per frame, from x = 100..103 in frame 0 to 109..112 in
    // frame 9. At each step one column darkens from 180 to 120 and another brightens back, while
    // the pixels in between stay the same.
    for (int f = 0; f < 10; ++f) {
        for (int y = 70; y < 74; ++y) {
            for (int x = 100 + f; x < 104 + f; ++x) {
                frames[static_cast<size_t>(f)].at(x, y) = 120;
            }
        }
    }
    const auto a = ComputeBlockActivity(frames, {40, 160, 20, 130}, 6);
    EXPECT_GT(a.totalEvents, 0);
    // Column of x = 100..113 in a 121-wide window: cells 19..22; row of y = 70..73: 18..19.
    long inPlace = 0;
    // The grid is indexed row first. The sum over this small patch must equal the whole total, so
    // a single event counted in another cell fails the test.
    for (int r = 17; r <= 20; ++r) {
        for (int c = 19; c <= 23; ++c) {
            inPlace += a.grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
        }
    }
    EXPECT_EQ(inPlace, a.totalEvents);
}

TEST(BlockActivity, AFlashFrameIsReplacedBeforeCounting) {
    auto frames = StillFrames(10);
    // The whole frame jumps from 180 to 240 and back. Counted as it stands, it would be a change
    // across the window twice, on the way in and on the way out.
    frames[4] = GrayImage(200, 150, 240);
    const auto a = ComputeBlockActivity(frames, {40, 160, 20, 130}, 6);
    EXPECT_EQ(a.replacedFrames, 1);
    EXPECT_EQ(a.totalEvents, 0);
}

} // namespace
} // namespace nd::imaging
