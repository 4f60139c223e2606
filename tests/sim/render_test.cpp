// What the camera sees: animals dark and about the detector's size where the ground
// truth puts them, light levels, the blue light, flash frames, JPEG output.
#include "frame_maker.h"
#include "ground_truth.h"
#include "jpeg_encoder.h"
#include "renderer.h"
#include "sim_test_support.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace nd::sim;

namespace {

// Mean brightness of a square of 2 * half + 1 pixels a side: half = 20 averages 41 x 41 = 1681
// pixels. Nothing is clipped, so the caller must keep the whole square inside the frame.
double meanBox(const Frame& f, int cx, int cy, int half) {
    double s = 0;
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x, ++n)
            s += f.luma[static_cast<std::size_t>(y) * f.width + x];
    return s / n;
}

} // namespace

TEST(SimRender, AnimalsAreDarkBodiesOfDetectorSizeAtTheirTruePositions) {
    PlateConfig config;
    config.worms = 40;
    Plate plate(config, 5, 2);
    plate.advanceTo(300);
    const auto poses = plate.poses();
    Renderer renderer(FrameGeometry::forSize(1600, 1200), 5);
    Frame with, without;
    // Both pictures get the same station, lighting and fourth argument. The animals are then the
    // only difference in input, and dividing one picture by the other brings them out whatever the
    // local brightness.
    renderer.render(poses, 2, Lighting{}, 99, with);
    renderer.render({}, 2, Lighting{}, 99, without);
    const auto& g = renderer.geometry();
    int checked = 0;
    for (const auto& p : poses) {
        // The window below reaches 25 pixels from the centre. At about 23.9 pixels per mm, a
        // neighbour nearer than 2.5 mm (60 pixels) could put part of its body there and spoil both
        // the pixel count and the centre.
        bool isolated = true;
        for (const auto& q : poses)
            if (q.id != p.id && std::hypot(q.centre.x - p.centre.x, q.centre.y - p.centre.y) < 2.5)
                isolated = false;
        if (!isolated)
            continue;
        const int cx = static_cast<int>(g.toPxX(p.centre.x)),
                  cy = static_cast<int>(g.toPxY(p.centre.y));
        int dark = 0, darkest = 255;
        double sx = 0, sy = 0;
        for (int y = cy - 25; y <= cy + 25; ++y)
            for (int x = cx - 25; x <= cx + 25; ++x) {
                const auto i = static_cast<std::size_t>(y) * with.width + x;
                // The ratio to the empty plate is 1 where nothing changed. The lower limit of 1
                // prevents a division by zero where the empty picture is black.
                const double ratio = double(with.luma[i]) / std::max<int>(1, without.luma[i]);
                darkest = std::min<int>(darkest, int(100 * ratio));
                if (ratio < 0.9) {
                    ++dark;
                    // Half a pixel is added because the pixel with index x covers x to x + 1,
                    // while toPxX gives a continuous position.
                    sx += x + 0.5;
                    sy += y + 0.5;
                }
            }
        // If no pixel is dark, sx / dark is 0.0 / 0, which is NaN. EXPECT_NEAR then fails too, and
        // the test goes on to the next animal.
        EXPECT_GE(dark, 26) << "animal " << p.id;
        EXPECT_LE(dark, 95) << "animal " << p.id;
        EXPECT_LT(darkest, 70) << "animal " << p.id << " is too faint";
        // The dark pixels centre where the truth says the animal is.
        EXPECT_NEAR(sx / dark, g.toPxX(p.centre.x), 2.5) << "animal " << p.id;
        EXPECT_NEAR(sy / dark, g.toPxY(p.centre.y), 2.5) << "animal " << p.id;
        ++checked;
    }
    // Crowded animals are skipped, so without this check the test could pass having looked at
    // hardly any.
    EXPECT_GT(checked, 10);
}

TEST(SimRender, BrightnessFollowsTheLampAndFaultsAndBlueLightShow) {
    Renderer renderer(FrameGeometry::forSize(1600, 1200), 1);
    // Renders the empty plate of station 1 and averages a box around pixel (752, 625), which is
    // where position (0, 0) mm falls at this frame size.
    auto centre = [&](Lighting l) {
        Frame f;
        renderer.render({}, 1, l, 1, f);
        return meanBox(f, 752, 625, 20);
    };
    // The fields of Lighting are, in order, the lamp level, blue light, lens correction and flash
    // frame.
    const double off = centre({0.0, false, false, false});
    const double low = centre({2.0, false, false, false});
    const double usual = centre({5.0, false, false, false});
    const double high = centre({10.0, false, false, false});
    EXPECT_LT(off, 15);
    EXPECT_LT(low, usual);
    EXPECT_GT(usual, 150);
    EXPECT_LT(usual, 230) << "the usual level must leave room above it";
    EXPECT_GT(high, usual);
    EXPECT_GT(centre({5.0, false, false, true}), 245) << "a flash frame is overexposed";
    EXPECT_GT(centre({5.0, true, false, false}), usual + 5) << "blue light adds light";

    Frame plain, blue;
    renderer.render({}, 1, Lighting{}, 1, plain);
    renderer.render({}, 1, Lighting{5.0, true, false, false}, 1, blue);
    // 128 is the neutral value of a chroma channel, so the plain picture is grey here. Blue light
    // raises Cb above it.
    EXPECT_EQ(plain.cb[0], 128);
    EXPECT_GT(blue.cb[0], 140) << "blue light tints the picture";

    // Vignetting: the corners are darker than the centre; lens correction flattens it.
    Frame vig, flat;
    renderer.render({}, 1, Lighting{}, 1, vig);
    renderer.render({}, 1, Lighting{5.0, false, true, false}, 1, flat);
    // Columns 30 and 1570 lie about equally far from the middle of a 1600 pixel row, so both
    // corners must darken alike.
    const double vigRatio = meanBox(vig, 30, 30, 10) / meanBox(vig, 1570, 30, 10);
    EXPECT_NEAR(vigRatio, 1.0, 0.1);
    // Compares the corner with the middle of the upper edge. Dividing within each picture cancels
    // its overall brightness and leaves only the fall-off.
    EXPECT_LT(meanBox(vig, 30, 30, 10) / meanBox(vig, 800, 100, 10),
              meanBox(flat, 30, 30, 10) / meanBox(flat, 800, 100, 10));
}

TEST(SimRender, FramesEncodeAtBothCameraSizesAndRepeatExactly) {
    const struct { int w, h; } sizes[] = {{1600, 1200}, {1024, 768}};
    FrameMaker maker(defaultPlates(), 8);
    for (const auto& s : sizes) {
        FrameRequest r;
        r.station = 3;
        r.tick = 50;
        r.width = s.w;
        r.height = s.h;
        RenderedFrame a, b;
        const nd::util::Status madeA = maker.make(r, a);
        ASSERT_TRUE(madeA) << madeA.error();
        // The same maker is asked twice, so the equality also shows that nothing left over from
        // the first call changes the second.
        const nd::util::Status madeB = maker.make(r, b);
        ASSERT_TRUE(madeB) << madeB.error();
        EXPECT_EQ(a.jpeg, b.jpeg) << "same station and time must give the same frame";
        simtest::Gray gray;
        ASSERT_TRUE(simtest::decodeGray(a.jpeg, gray));
        EXPECT_EQ(gray.width, s.w);
        EXPECT_EQ(gray.height, s.h);
        EXPECT_EQ(a.animals, 100);
        EXPECT_LT(a.jpeg.size(), 150000u) << "a frame must cross the serial line within a second";
    }
    RenderedFrame f;
    FrameRequest r;
    r.station = 9;
    const nd::util::Status made = maker.make(r, f);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "station 9 is outside 1..8");
}

TEST(SimGroundTruth, OneLinePerAnimalInFramePixels) {
    WormPose a, b;
    a.id = 0;
    a.centre = {0, 0};
    a.moving = true;
    a.speedMmS = 0.1234;
    b.id = 1;
    b.centre = {-1, 2};
    const auto g = FrameGeometry::forSize(1600, 1200);
    // One mm is about 23.86 pixels: x = -1 gives 752.50 - 23.86 = 728.64 and y = 2 gives 625 +
    // 47.71 = 672.71. The y axis is not flipped. The speed is cut to three decimals, and animal b
    // shows the default values for moving and speed.
    EXPECT_EQ(truthBlock(7, 3, {a, b}, g),
              "7,3,0,752.50,625.00,1,0.123\r\n7,3,1,728.64,672.71,0,0.000\r\n");
    EXPECT_EQ(truthBlock(0, 6, {}, g), "");
    // Both pairs fit 100 - 2q, so a lower camera setting means a higher JPEG quality.
    EXPECT_EQ(jpegQualityFor(16), 68);
    EXPECT_EQ(jpegQualityFor(6), 88);
}
