#pragma once
// Synthetic plate frames with known worm positions, for the detector and training tests:
// a bright backlit plate with uneven lighting inside a darker surround, thin curved
// worms a few gray levels to ~70 levels darker than the agar, and pixel noise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/gray_image.h"

namespace nd::testing {

struct SyntheticWorm {
    double x, y;        // centre
    double angle;       // body direction
    double length = 22; // pixels
    double phase = 0;   // body bend
    double depth = 60;  // gray levels below the agar
    double width = 1.6; // body half-width at mid-body, pixels
};

struct PlateScene {
    int width = 1600, height = 1200;
    double xs = 335, xe = 1170, ys = 215, ye = 1035;
    double agar = 190, surround = 70, noise = 3.0;
    std::vector<SyntheticWorm> worms;
};

inline void DrawWorm(imaging::GrayImage& img, const SyntheticWorm& w) {
    const double pi = std::acos(-1.0);
    const double ca = std::cos(w.angle), sa = std::sin(w.angle);
    const int pad = static_cast<int>(w.length) + 4;
    for (int py = static_cast<int>(w.y) - pad; py <= static_cast<int>(w.y) + pad; ++py) {
        for (int px = static_cast<int>(w.x) - pad; px <= static_cast<int>(w.x) + pad; ++px) {
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) {
                continue;
            }
            // Distance to the bent centre line, in body coordinates.
            const double dx = px - w.x, dy = py - w.y;
            const double u = dx * ca + dy * sa;
            const double v = -dx * sa + dy * ca;
            if (std::abs(u) > w.length / 2 + 2) {
                continue;
            }
            const double t = std::clamp(u / (w.length / 2), -1.0, 1.0);
            const double centre = 2.5 * std::sin(pi * t + w.phase);
            const double halfWidth = w.width * std::sqrt(std::max(0.0, 1 - t * t * t * t)) + 0.2;
            const double d = std::abs(v - centre) - halfWidth;
            const double end = std::abs(u) - w.length / 2;
            const double dist = std::max(d, end);
            const double cover = std::clamp(0.5 - dist, 0.0, 1.0);
            if (cover > 0) {
                auto& p = img.at(px, py);
                p = static_cast<std::uint8_t>(std::max(0.0, p - w.depth * cover));
            }
        }
    }
}

inline imaging::GrayImage RenderPlate(const PlateScene& s, unsigned seed) {
    imaging::GrayImage img(s.width, s.height);
    const double cx = (s.xs + s.xe) / 2, cy = (s.ys + s.ye) / 2;
    const double rx = (s.xe - s.xs) / 2, ry = (s.ye - s.ys) / 2;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const double qx = (x - cx) / rx, qy = (y - cy) / ry;
            const double r2 = qx * qx + qy * qy;
            // Lighting falls off towards the rim and slopes across the plate.
            const double level =
                r2 <= 1 ? s.agar * (1 - 0.12 * r2) + 8 * (x - cx) / rx : s.surround;
            img.at(x, y) = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
        }
    }
    for (const auto& w : s.worms) {
        DrawWorm(img, w);
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, s.noise);
    for (auto& p : img.pixels) {
        p = static_cast<std::uint8_t>(std::clamp(p + noise(rng), 0.0, 255.0));
    }
    return img;
}

// count worms placed at random inside the plate (minDistance apart), seeded.
inline std::vector<SyntheticWorm> ScatterWorms(const PlateScene& s, int count, double minDistance,
                                               unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double cx = (s.xs + s.xe) / 2, cy = (s.ys + s.ye) / 2;
    const double rx = (s.xe - s.xs) / 2 - 40, ry = (s.ye - s.ys) / 2 - 40;
    std::vector<SyntheticWorm> worms;
    for (int tries = 0; static_cast<int>(worms.size()) < count && tries < 100000; ++tries) {
        const double a = unit(rng) * 2 * std::acos(-1.0), r = std::sqrt(unit(rng));
        SyntheticWorm w{cx + r * rx * std::cos(a),
                        cy + r * ry * std::sin(a),
                        unit(rng) * std::acos(-1.0),
                        18 + 8 * unit(rng),
                        unit(rng) * 3,
                        45 + 30 * unit(rng)};
        bool clear = true;
        for (const auto& o : worms) {
            clear = clear && std::hypot(o.x - w.x, o.y - w.y) >= minDistance;
        }
        if (clear) {
            worms.push_back(w);
        }
    }
    return worms;
}

// A plate of mixed ages: count worms (minDistance apart) whose sizes spread evenly over
// 1 -+ spread times the typical one. A larger worm is longer, wider and darker, as an
// older one is.
inline std::vector<SyntheticWorm> ScatterMixedSizes(const PlateScene& s, int count,
                                                    double minDistance, double spread,
                                                    unsigned seed) {
    auto worms = ScatterWorms(s, count, minDistance, seed);
    std::mt19937 rng(seed + 100);
    std::uniform_real_distribution<double> size(1 - spread, 1 + spread);
    for (auto& w : worms) {
        const double k = size(rng);
        w.length = 22 * k;
        w.width = 1.6 * k;
        w.depth = 60 * std::min(1.2, k);
    }
    return worms;
}

} // namespace nd::testing
