// Animals piled up count as the animals they are: on frames the simulator renders, with
// bodies lying across one another as they do at an attractant, the detector reports each
// pile with the number it holds, whether it split it into detections or kept it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry.h"
#include "plate.h"
#include "renderer.h"
#include "tests/tools/train_at.h"
#include "tools/detect/detector.h"
#include "training/measure/sample_measure.h"

namespace nd::detect {
namespace {

struct Pile {
    double x, y; // frame pixels
    int animals;
};

// Animals counted within `radius` of a place: the detections there, with each clump
// there counting its animals instead of the detections it was split into.
int AnimalsNear(const DetectionResult& r, double x, double y, double radius) {
    int n = 0;
    for (const auto& d : r.detections) {
        n += std::hypot(d.x - x, d.y - y) <= radius ? 1 : 0;
    }
    for (const auto& c : r.clumps) {
        if (std::hypot(c.x - x, c.y - y) <= radius) {
            n += c.animals - c.parts;
        }
    }
    return n;
}

class PiledAnimals : public ::testing::Test {
protected:
    // Twenty crawling animals of the simulator, of which the first ones are moved onto
    // the piles (their shapes kept, centres within 0.6 mm of the pile's), the rest left
    // where they crawl; trained on eight of those single animals.
    DetectionResult Detect(const std::vector<Pile>& piles, int singles) {
        sim::PlateConfig config;
        int piled = 0;
        for (const auto& p : piles) {
            piled += p.animals;
        }
        config.worms = piled + singles;
        sim::Plate plate(config, 5, 1);
        plate.advanceTo(30 * sim::kTicksPerSecond);
        auto poses = plate.poses();
        const sim::FrameGeometry g;
        size_t next = 0;
        for (const auto& p : piles) {
            for (int i = 0; i < p.animals; ++i, ++next) {
                auto& pose = poses[next];
                // Around the pile's centre, on a small spiral, so the bodies overlap.
                const double a = 2.4 * i, r = 0.6 * std::sqrt((i + 0.5) / p.animals);
                const double dx = (p.x - g.centreX) / g.pxPerMm + r * std::cos(a) - pose.centre.x;
                const double dy = (p.y - g.centreY) / g.pxPerMm + r * std::sin(a) - pose.centre.y;
                for (auto& q : pose.body) {
                    q.x += dx;
                    q.y += dy;
                }
                pose.centre.x += dx;
                pose.centre.y += dy;
            }
        }
        // The singles that crawled near a pile would join it: leave them out.
        std::vector<sim::WormPose> shown(poses.begin(), poses.begin() + static_cast<long>(next));
        std::vector<std::pair<double, double>> clicks;
        for (size_t i = next; i < poses.size(); ++i) {
            const double x = g.toPxX(poses[i].centre.x), y = g.toPxY(poses[i].centre.y);
            bool apart = true;
            for (const auto& p : piles) {
                apart = apart && std::hypot(p.x - x, p.y - y) > 120;
            }
            for (const auto& o : shown) {
                apart = apart && std::hypot(g.toPxX(o.centre.x) - x, g.toPxY(o.centre.y) - y) > 40;
            }
            if (apart) {
                shown.push_back(poses[i]);
                clicks.emplace_back(x, y);
            }
        }
        EXPECT_GE(clicks.size(), 8u);
        singles_ = static_cast<int>(clicks.size());
        sim::Renderer renderer(g, 5);
        renderer.render(shown, 1, sim::Lighting{}, 9, frame_);
        const imaging::GrayView view(frame_.luma.data(), frame_.width, frame_.height);
        clicks.resize(std::min<size_t>(clicks.size(), 8));
        const DetectorParams params = nd::testing::TrainAt(
            training::GrayView{frame_.luma.data(), frame_.width, frame_.height}, clicks);
        return DetectWorms(view, params);
    }

    sim::Frame frame_;
    int singles_ = 0;
};

TEST_F(PiledAnimals, APileCountsTheAnimalsItHolds) {
    const std::vector<Pile> piles = {{550, 450, 3}, {950, 450, 6}, {550, 800, 12}, {950, 800, 20}};
    const DetectionResult r = Detect(piles, 30);
    int total = static_cast<int>(r.detections.size());
    for (const auto& c : r.clumps) {
        total += c.animals - c.parts;
    }
    for (const auto& p : piles) {
        const int counted = AnimalsNear(r, p.x, p.y, 60);
        // Within one animal, or a tenth of a large pile.
        EXPECT_NEAR(counted, p.animals, std::max(1.0, 0.1 * p.animals))
            << "pile of " << p.animals << " at " << p.x << "," << p.y;
    }
    EXPECT_NEAR(total, singles_ + 41, 3) << "the whole plate: the singles and the piles";
}

// Single animals, however dark or large, are never reported as clumps.
TEST_F(PiledAnimals, SingleAnimalsAloneGiveNoClumps) {
    const DetectionResult r = Detect({}, 30);
    EXPECT_TRUE(r.clumps.empty()) << r.clumps.size() << " clumps, the first holding "
                                  << r.clumps.front().animals;
    EXPECT_EQ(static_cast<int>(r.detections.size()), singles_);
}

} // namespace
} // namespace nd::detect
