// The measurement of one worm sample and the ranges trained from several.
#include <gtest/gtest.h>

#include "training/measure/sample_measure.h"

namespace nd::training {
namespace {

struct Picture {
    int w, h;
    std::vector<std::uint8_t> px;
    Picture(int width, int height, std::uint8_t v)
        : w(width), h(height), px(size_t(width) * height, v) {}
    std::uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
    GrayView view() const { return {px.data(), w, h}; }
};

// Worked by hand: a 5 x 5 square of 100 with two pixels of 40; statistics over the first
// 4 x 4 cells. mean = 1480 / 16 = 92.5, mad = 13.125, t = mean - 3 mad = 53.125, T = 53.
TEST(SampleMeasure, WorkedExample) {
    Picture p(5, 5, 100);
    p.at(2, 2) = 40;
    p.at(2, 3) = 40;
    const auto m = MeasureSample(p.view(), 2, 2, 4);
    EXPECT_EQ(m.x0, 0);
    EXPECT_EQ(m.y0, 0);
    EXPECT_EQ(m.contrast, 60);
    EXPECT_DOUBLE_EQ(m.mean, 92.5);
    EXPECT_DOUBLE_EQ(m.mad, 13.125);
    EXPECT_EQ(m.threshold, 53);
    EXPECT_EQ(m.darkCount, 2);
    EXPECT_NEAR(m.relThreshold, 1 - 53 / 92.5, 1e-12);
    EXPECT_DOUBLE_EQ(m.length, 1.0);
}

TEST(SampleMeasure, BoxSideAndBounds) {
    EXPECT_EQ(SampleSide(35), 36);
    EXPECT_EQ(SampleSide(35.7), 36); // the box size is taken as a whole number
    Picture p(200, 200, 150);
    const auto m = MeasureSample(p.view(), 100, 100, 36);
    EXPECT_EQ(m.x0, 82); // round(100 - 18): 37 x 37 pixels sampled
    EXPECT_EQ(m.boxSide, 36);
}

// Lighting that rises across the box is flattened away: a uniform plate under a slope
// has no dark pixels, and a worm under the same slope is found whole.
TEST(SampleMeasure, FlatteningRemovesALightingSlope) {
    Picture p(60, 60, 0);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            p.at(x, y) = static_cast<std::uint8_t>(120 + x);
        }
    }
    const auto plain = MeasureSample(p.view(), 30, 30, 36);
    EXPECT_TRUE(plain.flattened);
    EXPECT_EQ(plain.darkCount, 0);
    for (int x = 20; x < 40; ++x) {
        p.at(x, 30) = static_cast<std::uint8_t>(p.at(x, 30) - 60);
    }
    const auto worm = MeasureSample(p.view(), 30, 30, 36);
    EXPECT_EQ(worm.darkCount, 20);
    EXPECT_DOUBLE_EQ(worm.length, 19.0);
}

// A black column would divide by zero; such a sample gives contrast only.
TEST(SampleMeasure, ABlackColumnIsGuarded) {
    Picture p(40, 40, 160);
    for (int y = 0; y < 40; ++y) {
        p.at(20, y) = 0;
    }
    const auto m = MeasureSample(p.view(), 20, 20, 36);
    EXPECT_FALSE(m.flattened);
    EXPECT_FALSE(m.hasDark());
    EXPECT_EQ(m.contrast, 160);
}

SampleMeasure Made(int n, double rel, double len, int contrast) {
    SampleMeasure m;
    m.flattened = true;
    m.darkCount = n;
    m.relThreshold = rel;
    m.length = len;
    m.contrast = contrast;
    return m;
}

TEST(AggregateSamples, RangesOverTheSamples) {
    // Lengths keep rounded extremes but compare unrounded: 10.4 sets both to 10, then
    // 10.6 exceeds 10 (maximum 11) but is not below 10; 9.6 is below 10 (minimum 10).
    const std::vector<SampleMeasure> s = {Made(30, 0.07, 10.4, 40), Made(50, 0.09, 10.6, 25),
                                          Made(40, 0.08, 9.6, 30), Made(0, 0, 0, 12)};
    auto r = AggregateSamples(s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->pixMin, 30);
    EXPECT_EQ(r->pixMax, 50);
    EXPECT_DOUBLE_EQ(r->relMin, 0.07);
    EXPECT_DOUBLE_EQ(r->relMax, 0.09);
    EXPECT_EQ(r->lenMin, 10);
    EXPECT_EQ(r->lenMax, 11);
    EXPECT_EQ(r->contrastMin, 12); // a sample without dark pixels still gives its contrast
    EXPECT_DOUBLE_EQ(r->maxTravel, 13.75);
    EXPECT_EQ(r->samplesWithDark, 3);

    const auto t = FormatTrainedRanges(*r);
    EXPECT_EQ(t.pl, " 30");
    EXPECT_EQ(t.tl, "7.0");
    EXPECT_EQ(t.th, "9.0");
    EXPECT_EQ(t.mt, " 13.75");
}

TEST(AggregateSamples, FiveIdenticalSamplesGiveEqualMinimaAndMaxima) {
    Picture p(80, 80, 170);
    for (int x = 30; x < 50; ++x) {
        p.at(x, 40) = 90;
        p.at(x, 41) = 100;
    }
    std::vector<SampleMeasure> s(5, MeasureSample(p.view(), 40, 40, 36));
    auto r = AggregateSamples(s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->pixMin, r->pixMax);
    EXPECT_EQ(r->relMin, r->relMax);
    EXPECT_EQ(r->lenMin, r->lenMax);
}

TEST(AggregateSamples, NothingDarkIsAnError) {
    EXPECT_FALSE(AggregateSamples({Made(0, 0, 0, 5), SampleMeasure{}}).ok());
}

} // namespace
} // namespace nd::training
