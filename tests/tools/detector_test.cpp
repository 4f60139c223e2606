// The detector judged on synthetic plates with known worms: found within 5 px of the
// truth, few false detections, still worms found, touching worms counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/tools/synthetic_plate.h"
#include "tests/tools/train_at.h"
#include "tools/detect/detector.h"
#include "training/measure/auto_pick.h"
#include "training/measure/sample_measure.h"

namespace nd::detect {
namespace {

using nd::testing::PlateScene;
using nd::testing::RenderPlate;
using nd::testing::ScatterWorms;

// The training from samples at the given points (whole pixels, as clicks).
DetectorParams TrainAt(const imaging::GrayImage& img,
                       const std::vector<std::pair<double, double>>& points) {
    return nd::testing::TrainAt(training::GrayView{img.pixels.data(), img.width, img.height},
                                points);
}

// The training as the operator does it: eight worms clicked at their positions.
DetectorParams Train(const imaging::GrayImage& img,
                     const std::vector<nd::testing::SyntheticWorm>& worms) {
    std::vector<std::pair<double, double>> points;
    for (size_t i = 0; i < 8 && i < worms.size(); ++i) {
        points.emplace_back(worms[i].x, worms[i].y);
    }
    return TrainAt(img, points);
}

struct Score {
    int truth = 0, found = 0, detections = 0, falseDetections = 0;
    double recall() const { return truth ? double(found) / truth : 1; }
    double f1() const { return truth + detections ? 2.0 * found / (truth + detections) : 1; }
    double falseRate() const { return detections ? double(falseDetections) / detections : 0; }
};

Score Match(const std::vector<nd::testing::SyntheticWorm>& worms,
            const std::vector<Detection>& found) {
    Score s;
    s.truth = static_cast<int>(worms.size());
    s.detections = static_cast<int>(found.size());
    std::vector<bool> used(found.size(), false);
    for (const auto& w : worms) {
        int best = -1;
        double bestD = 5.0;
        for (size_t i = 0; i < found.size(); ++i) {
            const double d = std::hypot(found[i].x - w.x, found[i].y - w.y);
            if (!used[i] && d <= bestD) {
                bestD = d;
                best = static_cast<int>(i);
            }
        }
        if (best >= 0) {
            used[static_cast<size_t>(best)] = true;
            ++s.found;
        }
    }
    for (bool u : used) {
        s.falseDetections += u ? 0 : 1;
    }
    return s;
}

struct PlateCase {
    int worms;
    double noise;
    unsigned seed;
};

class DetectorAccuracy : public ::testing::TestWithParam<PlateCase> {};

TEST_P(DetectorAccuracy, FindsSeparateWormsWithinFivePixels) {
    const auto c = GetParam();
    PlateScene scene;
    scene.noise = c.noise;
    scene.worms = ScatterWorms(scene, c.worms, 45, c.seed);
    const auto img = RenderPlate(scene, c.seed);
    const auto params = Train(img, scene.worms);
    const auto result = DetectWorms(img, params);
    const auto s = Match(scene.worms, result.detections);
    RecordProperty("recall", std::to_string(s.recall()));
    std::printf("worms %d noise %.0f: found %d/%d, %d false of %d\n", c.worms, c.noise, s.found,
                s.truth, s.falseDetections, s.detections);
    EXPECT_GE(s.recall(), 0.95);
    EXPECT_LE(s.falseRate(), 0.05);
}

// The training made from the worms the automatic pick chose finds the plate's worms as
// well as one clicked at the true positions.
TEST_P(DetectorAccuracy, AutomaticTrainingFindsAsManyAsAClickedOne) {
    const auto c = GetParam();
    PlateScene scene;
    scene.noise = c.noise;
    scene.worms = ScatterWorms(scene, c.worms, 45, c.seed);
    const auto img = RenderPlate(scene, c.seed);
    const auto clicked = Match(scene.worms, DetectWorms(img, Train(img, scene.worms)).detections);
    auto picked = training::AutoPick({img.pixels.data(), img.width, img.height}, {});
    ASSERT_TRUE(picked.ok()) << picked.error();
    std::vector<std::pair<double, double>> points;
    for (const auto& p : picked->points) {
        points.emplace_back(p.x, p.y);
    }
    const auto automatic = Match(scene.worms, DetectWorms(img, TrainAt(img, points)).detections);
    std::printf("worms %d noise %.0f: F1 clicked at the truth %.3f, automatic %.3f (%zu picked)\n",
                c.worms, c.noise, clicked.f1(), automatic.f1(), points.size());
    EXPECT_GE(automatic.f1(), clicked.f1() - 0.02);
}

// On a plate of mixed ages (sizes 0.8 to 1.2 times the typical one) with specks of dust
// and animals across the rim, the automatic training finds the small and the large
// worms too, and takes neither a speck nor the rim for one.
TEST(Detector, AutomaticTrainingOnAPlateOfMixedSizes) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        PlateScene scene;
        scene.worms = nd::testing::ScatterMixedSizes(scene, 50, 50, 0.2, seed);
        const auto animals = scene.worms;
        for (const auto& w : ScatterWorms(scene, 40, 50, seed + 50)) {
            const bool apart = std::all_of(animals.begin(), animals.end(), [&](const auto& a) {
                return std::hypot(a.x - w.x, a.y - w.y) > 40;
            });
            if (apart) { // specks of 2.5 to 5.5 px, as dark as the paler worms
                scene.worms.push_back({w.x, w.y, 0, 2.5 + (scene.worms.size() % 4), 0, 45});
            }
        }
        const double cx = (scene.xs + scene.xe) / 2, cy = (scene.ys + scene.ye) / 2;
        const double rx = (scene.xe - scene.xs) / 2, ry = (scene.ye - scene.ys) / 2;
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::acos(-1.0) / 4 + 0.3 + seed;
            scene.worms.push_back(
                {cx + rx * std::cos(a), cy + ry * std::sin(a), a + 1.2, 22, 0.5, 60});
        }
        ASSERT_GT(scene.worms.size(), animals.size() + 20);
        const auto img = RenderPlate(scene, seed);
        auto picked = training::AutoPick({img.pixels.data(), img.width, img.height}, {});
        ASSERT_TRUE(picked.ok()) << picked.error();
        std::vector<std::pair<double, double>> points;
        for (const auto& p : picked->points) {
            points.emplace_back(p.x, p.y);
        }
        const auto params = TrainAt(img, points);
        const auto s = Match(animals, DetectWorms(img, params).detections);
        std::printf("seed %u: found %d/%d, %d false; pixels %g-%g, threshold %.1f-%.1f, length "
                    "%g-%g\n",
                    seed, s.found, s.truth, s.falseDetections, params.pl, params.ph, params.tl,
                    params.th, params.ll, params.lh);
        EXPECT_GE(s.recall(), 0.98) << "seed " << seed;
        EXPECT_EQ(s.falseDetections, 0) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Plates, DetectorAccuracy,
                         ::testing::Values(PlateCase{20, 3, 1}, PlateCase{60, 3, 2},
                                           PlateCase{120, 3, 3}, PlateCase{100, 6, 4}));

} // namespace
} // namespace nd::detect

namespace nd::detect {
namespace {

// Pairs of worms lying across each other are counted as two and placed near both.
TEST(Detector, CountsTouchingWormsAsTwo) {
    PlateScene scene;
    scene.worms = ScatterWorms(scene, 30, 60, 7);
    const auto trainImg = RenderPlate(scene, 7);
    const auto params = Train(trainImg, scene.worms);

    PlateScene crossed = scene; // the singles stay: they show the typical animal
    std::vector<std::pair<double, double>> pairs = {{600, 500}, {800, 700}, {900, 450}, {650, 800}};
    for (const auto& [x, y] : pairs) {
        std::erase_if(crossed.worms,
                      [&](const auto& w) { return std::hypot(w.x - x, w.y - y) < 60; });
    }
    const size_t singles = crossed.worms.size();
    for (const auto& [x, y] : pairs) {
        crossed.worms.push_back({x, y, 0.3, 22, 0.5, 60});
        crossed.worms.push_back({x + 6, y + 4, 1.9, 22, 1.5, 60});
    }
    const auto img = RenderPlate(crossed, 8);
    const auto result = DetectWorms(img, params);
    EXPECT_EQ(result.detections.size(), singles + 2 * pairs.size());
    for (const auto& [x, y] : pairs) {
        int near = 0;
        for (const auto& d : result.detections) {
            near += std::hypot(d.x - (x + 3), d.y - (y + 2)) < 15 ? 1 : 0;
        }
        EXPECT_EQ(near, 2) << "pair at " << x << "," << y;
    }
}

// Dead animals lose their turgor and look paler than the crawling ones the operator
// trained on: a third of the animals here are 40 % paler than the palest trained one.
// They are still found, and specks of dust as pale as they are give nothing.
TEST(Detector, FindsAnimalsPalerThanTheTrainedOnes) {
    PlateScene scene;
    scene.worms = ScatterWorms(scene, 30, 60, 21);
    const auto params = Train(RenderPlate(scene, 21), scene.worms);
    double palest = 255;
    for (size_t i = 0; i < 8; ++i) {
        palest = std::min(palest, scene.worms[i].depth);
    }
    PlateScene dead = scene;
    for (size_t i = 8; i < dead.worms.size(); i += 3) {
        dead.worms[i].depth = 0.6 * palest;
    }
    // Pale specks of dust as dark as the dead animals stay out.
    PlateScene dusty = dead;
    for (const auto& w : ScatterWorms(scene, 40, 60, 23)) {
        const bool apart = std::all_of(dead.worms.begin(), dead.worms.end(), [&](const auto& a) {
            return std::hypot(a.x - w.x, a.y - w.y) > 40;
        });
        if (apart) {
            dusty.worms.push_back({w.x, w.y, 0, 3, 0, 0.6 * palest});
        }
    }
    ASSERT_GT(dusty.worms.size(), dead.worms.size() + 10);
    const auto result = DetectWorms(RenderPlate(dusty, 22), params);
    const auto s = Match(dead.worms, result.detections);
    EXPECT_EQ(s.found, s.truth);
    EXPECT_EQ(s.falseDetections, 0);
}

// Blobs that are not worms: a dust speck, a long fibre, and the plate's surroundings.
TEST(Detector, RejectsSpecksFibresAndTheSurroundings) {
    PlateScene scene;
    scene.worms = ScatterWorms(scene, 20, 60, 11);
    auto img = RenderPlate(scene, 11);
    const auto params = Train(img, scene.worms);
    PlateScene junk;
    junk.worms = {{700, 400, 0.0, 3, 0, 60},    // speck
                  {900, 900, 0.7, 120, 0, 60}}; // fibre
    const auto junkImg = RenderPlate(junk, 12);
    const auto result = DetectWorms(junkImg, params);
    EXPECT_TRUE(result.detections.empty()) << result.detections.size() << " detections";
}

TEST(Detector, ShapeCodeOfADiscAndOfALine) {
    std::vector<BlobPixel> disc, line;
    for (int y = -8; y <= 8; ++y) {
        for (int x = -8; x <= 8; ++x) {
            if (x * x + y * y <= 64) {
                disc.push_back({x, y});
            }
        }
        line.push_back({y, y});
    }
    EXPECT_EQ(ShapeCode(disc, -8, -8, 8, 8), 28662);
    // The diagonal: cells (0,0), (1,1), (2,2), (3,3); the top-left one is not coded.
    EXPECT_EQ(ShapeCode(line, -8, -8, 8, 8), 0x0421);
}

} // namespace
} // namespace nd::detect
