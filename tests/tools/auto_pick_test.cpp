// The automatic choice of training animals on synthetic plates with known worms, specks
// of dust and animals lying across the plate's rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/tools/synthetic_plate.h"
#include "training/measure/auto_pick.h"

namespace nd::training {
namespace {

using nd::testing::PlateScene;
using nd::testing::RenderPlate;
using nd::testing::ScatterWorms;
using nd::testing::SyntheticWorm;

GrayView View(const imaging::GrayImage& img) {
    return {img.pixels.data(), img.width, img.height};
}

double Nearest(const std::vector<SyntheticWorm>& worms, double x, double y) {
    double best = 1e9;
    for (const auto& w : worms) {
        best = std::min(best, std::hypot(w.x - x, w.y - y));
    }
    return best;
}

// Dust specks (3 px across) and worm-sized animals whose body crosses the plate
// window's edge, where the dish wall lies: both look dark enough to be worms.
struct Decoys {
    std::vector<SyntheticWorm> specks, rim;
};

Decoys AddDecoys(PlateScene& scene, unsigned seed) {
    Decoys d;
    for (const auto& w : ScatterWorms(scene, 30, 60, seed)) {
        if (Nearest(scene.worms, w.x, w.y) > 45) {
            d.specks.push_back({w.x, w.y, 0, 3, 0, 60});
        }
    }
    const double cx = (scene.xs + scene.xe) / 2, cy = (scene.ys + scene.ye) / 2;
    const double rx = (scene.xe - scene.xs) / 2, ry = (scene.ye - scene.ys) / 2;
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::acos(-1.0) / 4 + 0.3;
        d.rim.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a), a + 1.2, 22, 0.5, 60});
    }
    scene.worms.insert(scene.worms.end(), d.specks.begin(), d.specks.end());
    scene.worms.insert(scene.worms.end(), d.rim.begin(), d.rim.end());
    return d;
}

TEST(AutoPick, PicksTypicalWormsApartAndNeverSpecksOrTheRim) {
    PlateScene scene;
    scene.worms = ScatterWorms(scene, 20, 90, 5);
    // Two worms lying across each other: one clump, not a sample.
    scene.worms.push_back({760, 620, 0.3, 22, 0.5, 60});
    scene.worms.push_back({766, 624, 1.9, 22, 1.5, 60});
    const std::vector<SyntheticWorm> singles(scene.worms.begin(), scene.worms.end() - 2);
    const auto decoys = AddDecoys(scene, 6);
    ASSERT_GE(decoys.specks.size(), 10u);
    const auto img = RenderPlate(scene, 5);

    auto picked = AutoPick(View(img), AutoPickRequest{});
    ASSERT_TRUE(picked.ok()) << picked.error();
    EXPECT_EQ(picked->points.size(), static_cast<size_t>(kAutoPickMost));
    const int side = SampleSide(35);
    for (size_t i = 0; i < picked->points.size(); ++i) {
        const auto& p = picked->points[i];
        EXPECT_LE(Nearest(singles, p.x, p.y), 6) << "pick " << p.x << "," << p.y;
        EXPECT_GT(Nearest(decoys.specks, p.x, p.y), 20) << "speck " << p.x << "," << p.y;
        EXPECT_GT(Nearest(decoys.rim, p.x, p.y), 20) << "rim " << p.x << "," << p.y;
        EXPECT_GT(std::hypot(p.x - 763, p.y - 622), 20) << "clump " << p.x << "," << p.y;
        for (size_t j = 0; j < i; ++j) {
            const auto& q = picked->points[j];
            EXPECT_GE(std::hypot(p.x - q.x, p.y - q.y), 2 * side) << "picks too close";
        }
        EXPECT_EQ(p.x, std::round(p.x)); // whole numbers, as a click would give
    }
    // Every decoy was seen and put aside for what it is.
    EXPECT_GE(picked->count(BlobKind::Speck), static_cast<int>(decoys.specks.size()));
    EXPECT_GE(picked->count(BlobKind::Rim), static_cast<int>(decoys.rim.size()));
    EXPECT_EQ(picked->count(BlobKind::Clump) + picked->count(BlobKind::TooLarge), 1);
    EXPECT_EQ(picked->count(BlobKind::AnimalLike), static_cast<int>(singles.size()));
}

// A plate of mixed ages: 50 worms from 0.8 to 1.2 times the typical size and six pairs
// lying across each other. Picks taken near the typical animal train ranges that leave
// out the small and the large ones; the picks must reach both ends of the plate's sizes,
// so that the ranges, with the detector's tolerances of 20 %, hold nearly every lone
// worm's figures, and never take a pair as a model of one animal.
TEST(AutoPick, PicksSpanAPlateOfMixedSizesAndNeverAPair) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        PlateScene scene;
        scene.worms = nd::testing::ScatterMixedSizes(scene, 50, 50, 0.2, seed);
        // The last six get a partner lying across them.
        const std::vector<SyntheticWorm> singles(scene.worms.begin(), scene.worms.end() - 6);
        std::vector<SyntheticWorm> pairs(scene.worms.end() - 6, scene.worms.end());
        for (size_t i = 0; i < 6; ++i) {
            auto w = pairs[i];
            w.x += 5;
            w.y += 4;
            w.angle += 1.6;
            pairs.push_back(w);
            scene.worms.push_back(w);
        }
        const auto img = RenderPlate(scene, seed);

        auto picked = AutoPick(View(img), AutoPickRequest{});
        ASSERT_TRUE(picked.ok()) << picked.error();
        const int side = SampleSide(35);
        std::vector<SampleMeasure> samples;
        for (const auto& p : picked->points) {
            EXPECT_LE(Nearest(singles, p.x, p.y), 6) << "pick " << p.x << "," << p.y;
            EXPECT_GT(Nearest(pairs, p.x, p.y), 20) << "pair " << p.x << "," << p.y;
            samples.push_back(MeasureSample(View(img), p.x, p.y, side));
        }
        auto r = AggregateSamples(samples);
        ASSERT_TRUE(r.ok()) << r.error();

        int lone = 0, held = 0;
        for (const auto& w : singles) {
            // Itself the only worm within a box's side: measured as a lone click.
            const auto near = std::count_if(scene.worms.begin(), scene.worms.end(), [&](auto& o) {
                return std::hypot(o.x - w.x, o.y - w.y) <= side;
            });
            if (near > 1) {
                continue;
            }
            const auto m = MeasureSample(View(img), std::round(w.x), std::round(w.y), side);
            ++lone;
            held += m.darkCount >= 0.8 * r->pixMin && m.darkCount <= 1.2 * r->pixMax &&
                            m.relThreshold >= 0.8 * r->relMin &&
                            m.relThreshold <= 1.2 * r->relMax && m.length >= 0.8 * r->lenMin &&
                            m.length <= 1.2 * r->lenMax
                        ? 1
                        : 0;
        }
        ASSERT_GE(lone, 20);
        EXPECT_GE(held, lone - 1) << "dark pixels " << r->pixMin << "-" << r->pixMax
                                  << ", relative threshold " << r->relMin << "-" << r->relMax
                                  << ", length " << r->lenMin << "-" << r->lenMax;
    }
}

// Three worms among specks and rim animals: the decoys do not make up the number.
TEST(AutoPick, TooFewAnimalsIsAnErrorThatSaysHowMany) {
    PlateScene scene;
    scene.worms = ScatterWorms(scene, 3, 120, 9);
    const auto decoys = AddDecoys(scene, 10);
    const auto img = RenderPlate(scene, 9);
    auto picked = AutoPick(View(img), AutoPickRequest{});
    ASSERT_FALSE(picked.ok());
    EXPECT_EQ(picked.error().rfind("found 3 animal-like blobs; at least 5 are needed", 0), 0u)
        << picked.error();
    EXPECT_NE(picked.error().find(std::to_string(decoys.rim.size()) + " on the plate rim"),
              std::string::npos)
        << picked.error();
}

// The points are in 1600 x 1200 picture coordinates whatever the frame's size, as clicks.
TEST(AutoPick, PointsAreInPictureCoordinatesOnASmallerFrame) {
    PlateScene full;
    full.worms = ScatterWorms(full, 20, 90, 14);
    PlateScene small = full;
    const double k = 1024.0 / 1600;
    small.width = 1024;
    small.height = 768;
    small.xs *= k;
    small.xe *= k;
    small.ys *= k;
    small.ye *= k;
    for (auto& w : small.worms) {
        w.x *= k;
        w.y *= k;
        w.length *= k;
    }
    const auto img = RenderPlate(small, 14);
    auto picked = AutoPick(View(img), AutoPickRequest{});
    ASSERT_TRUE(picked.ok()) << picked.error();
    EXPECT_GE(picked->points.size(), static_cast<size_t>(kAutoPickLeast));
    for (const auto& p : picked->points) {
        EXPECT_LE(Nearest(full.worms, p.x, p.y), 8) << "pick " << p.x << "," << p.y;
    }
}

TEST(AutoPick, UnusableInputIsNamed) {
    const imaging::GrayImage flat(1600, 1200, 180);
    const struct {
        GrayView view;
        AutoPickRequest request;
        const char* error;
    } cases[] = {
        {{}, {}, "the frame is empty"},
        {View(flat), {2000, 2400, 215, 1035, 35}, "plate window xs 2000 xe 2400 ys 215 ye 1035"},
        {View(flat), {1170, 335, 215, 1035, 35}, "plate window xs 1170 xe 335"},
        {View(flat), {335, 1170, 215, 1035, 0}, "box size 0 is too small"},
        {View(flat), {}, "found 0 animal-like blobs; at least 5 are needed"},
    };
    for (const auto& c : cases) {
        auto picked = AutoPick(c.view, c.request);
        ASSERT_FALSE(picked.ok()) << c.error;
        EXPECT_EQ(picked.error().rfind(c.error, 0), 0u) << picked.error();
    }
}

} // namespace
} // namespace nd::training
