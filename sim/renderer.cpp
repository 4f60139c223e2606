#include "renderer.h"

#include "rng.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nd::sim {

namespace {

constexpr std::size_t kNoiseTable = 1u << 16;
constexpr double kNoiseSigma = 2.2; ///< gray levels

double gauss(double d, double sigma) {
    return std::exp(-0.5 * d * d / (sigma * sigma));
}

/// Brightness of the back-light at the plate centre for a light level 0..16: the lamp
/// saturates the sensor a little above the usual level 5.
double lampBrightness(double level) {
    level = std::clamp(level, 0.0, 16.0);
    return 6.0 + 249.0 * (1.0 - std::exp(-1.37 * level / 5.0));
}

} // namespace

Renderer::Renderer(FrameGeometry geometry, std::uint64_t seed)
    : geometry_(geometry), seed_(seed), noise_(kNoiseTable) {
    Rng rng(mixSeed(seed, 0x401Eu));
    for (auto& n : noise_)
        n = static_cast<std::int8_t>(
            std::clamp(std::lround(rng.normal() * kNoiseSigma), -40L, 40L));
}

void Renderer::buildBackground(int station, const Lighting& light) {
    const int w = geometry_.width, h = geometry_.height;
    background_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    Rng rng(mixSeed(seed_, 0xA6A7u + static_cast<std::uint64_t>(station)));

    // Low-frequency agar texture: a few broad waves of a percent or two.
    struct Wave {
        double kx, ky, phase, amp;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 5; ++i) {
        const double a = rng.uniform(0, 6.283185307179586);
        const double k = rng.uniform(0.15, 0.6); // tenths of a cycle per mm
        waves.push_back(
            {std::cos(a) * k, std::sin(a) * k, rng.uniform(0, 6.3), rng.uniform(0.004, 0.012)});
    }
    // The whole plate sits slightly off the optical axis, and the dish glints on one side.
    const double glintAngle = rng.uniform(0, 6.283185307179586);
    const double brightness = lampBrightness(light.level) * (light.flash ? 2.6 : 1.0);
    const double vignette = light.lensCorrection ? 0.15 : 0.38;
    const double halfDiag2 = 0.25 * (double(w) * w + double(h) * h);
    const double blueLift = light.blue ? 14.0 : 0.0;

    for (int y = 0; y < h; ++y) {
        const double ymm = (y - geometry_.centreY) / geometry_.pxPerMm;
        const double dy = y - h / 2.0;
        for (int x = 0; x < w; ++x) {
            const double xmm = (x - geometry_.centreX) / geometry_.pxPerMm;
            const double r = std::sqrt(xmm * xmm + ymm * ymm);
            const double dx = x - w / 2.0;
            const double v = 1.0 - vignette * (dx * dx + dy * dy) / halfDiag2;
            // Inside the dish the agar; outside the darker holder of the carousel.
            const double inside = 1.0 / (1.0 + std::exp((r - kRimRadiusMm - 0.35) / 0.08));
            double base = 0.62 + 0.38 * inside;
            if (r < kRimRadiusMm + 3) {
                double texture = 0;
                for (const auto& wv : waves)
                    texture += wv.amp * std::sin(0.6283 * (wv.kx * xmm + wv.ky * ymm) + wv.phase);
                base *= 1.0 + texture * inside;
                // The dish wall refracts the light away: a dark ring with a thin bright
                // glint just inside it, and the lid edge a little further out.
                const double a = std::atan2(ymm, xmm);
                const double glint = 0.08 + 0.1 * std::max(0.0, std::cos(a - glintAngle));
                base -= 0.42 * gauss(r - kRimRadiusMm, 0.28);
                base += glint * gauss(r - (kRimRadiusMm - 0.45), 0.07);
                base -= 0.16 * gauss(r - (kRimRadiusMm + 1.3), 0.12);
            }
            const double value = brightness * v * base + blueLift * inside;
            background_[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    }
    // Debris and small bubbles on the agar: dark specks much smaller than an animal.
    const int specks = 40;
    for (int i = 0; i < specks; ++i) {
        const double r = kWallRadiusMm * std::sqrt(rng.uniform());
        const double a = rng.uniform(0, 6.283185307179586);
        const double cx = geometry_.toPxX(r * std::cos(a));
        const double cy = geometry_.toPxY(r * std::sin(a));
        const double radius = rng.uniform(0.5, 1.3) * geometry_.pxPerMm / 24.0;
        const double depth = rng.uniform(0.05, 0.2);
        for (int y = int(cy) - 4; y <= int(cy) + 4; ++y)
            for (int x = int(cx) - 4; x <= int(cx) + 4; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const double d = std::hypot(x - cx, y - cy);
                auto& px = background_[static_cast<std::size_t>(y) * w + x];
                px = static_cast<std::uint8_t>(px * (1.0 - depth * gauss(d, radius)));
            }
    }
    backgroundStation_ = station;
    backgroundLight_ = light;
}

void Renderer::drawWorm(const WormPose& pose, Frame& out) const {
    const double scale = geometry_.pxPerMm;
    std::array<Point, kBodyPoints> p;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (int i = 0; i < kBodyPoints; ++i) {
        const auto& q = pose.body[static_cast<std::size_t>(i)];
        p[static_cast<std::size_t>(i)] = {geometry_.toPxX(q.x), geometry_.toPxY(q.y)};
        minX = std::min(minX, p[static_cast<std::size_t>(i)].x);
        maxX = std::max(maxX, p[static_cast<std::size_t>(i)].x);
        minY = std::min(minY, p[static_cast<std::size_t>(i)].y);
        maxY = std::max(maxY, p[static_cast<std::size_t>(i)].y);
    }
    // Body width: a Gaussian cross-section (the optics blur the thin body), tapering to
    // the nose and more sharply to the tail.
    const double w0 = pose.halfWidthMm * scale;
    std::array<double, kBodyPoints - 1> inv2w{};
    for (int i = 0; i < kBodyPoints - 1; ++i) {
        const double s = (i + 0.5) / (kBodyPoints - 1);
        const double taper = std::min({1.0, 0.45 + 2.2 * s, 0.3 + 2.6 * (1.0 - s)});
        const double wi = std::max(0.55, w0 * taper);
        inv2w[static_cast<std::size_t>(i)] = 1.0 / (2.0 * wi * wi);
    }
    const double darkness = pose.behaviour == Behaviour::Dead ? 0.38 : 0.5;
    const int margin = static_cast<int>(std::ceil(3.0 * std::max(w0, 0.55))) + 1;
    const int x0 = std::max(0, static_cast<int>(minX) - margin);
    const int x1 = std::min(out.width - 1, static_cast<int>(maxX) + margin);
    const int y0 = std::max(0, static_cast<int>(minY) - margin);
    const int y1 = std::min(out.height - 1, static_cast<int>(maxY) + margin);
    for (int y = y0; y <= y1; ++y) {
        std::uint8_t* row = out.luma.data() + static_cast<std::size_t>(y) * out.width;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double best = 1e9;
            for (int i = 0; i < kBodyPoints - 1; ++i) {
                const auto& a = p[static_cast<std::size_t>(i)];
                const auto& b = p[static_cast<std::size_t>(i) + 1];
                const double ex = b.x - a.x, ey = b.y - a.y;
                const double len2 = ex * ex + ey * ey;
                double t = len2 > 0 ? ((px - a.x) * ex + (py - a.y) * ey) / len2 : 0.0;
                t = std::clamp(t, 0.0, 1.0);
                const double dx = a.x + t * ex - px, dy = a.y + t * ey - py;
                best = std::min(best, (dx * dx + dy * dy) * inv2w[static_cast<std::size_t>(i)]);
            }
            if (best < 5.0) {
                const double d = darkness * std::exp(-best);
                row[x] = static_cast<std::uint8_t>(row[x] * (1.0 - d) + 0.5);
            }
        }
    }
}

void Renderer::render(const std::vector<WormPose>& poses, int station, const Lighting& light,
                      std::uint64_t noiseSeed, Frame& out) {
    if (backgroundStation_ != station || !(backgroundLight_ == light) || background_.empty())
        buildBackground(station, light);
    out.width = geometry_.width;
    out.height = geometry_.height;
    out.luma = background_;
    for (const auto& pose : poses)
        drawWorm(pose, out);

    // Sensor noise: rows start at random places of a fixed table of normal values.
    Rng rng(mixSeed(seed_, noiseSeed));
    const std::size_t mask = kNoiseTable - 1;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.luma.data() + static_cast<std::size_t>(y) * out.width;
        std::size_t offset = rng.next() & mask;
        for (int x = 0; x < out.width; ++x) {
            const int v = row[x] + noise_[(offset + static_cast<std::size_t>(x)) & mask];
            row[x] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }

    // The sensor is a colour one: the scene is gray under infrared, bluish when the
    // blue light is on.
    const std::size_t cw = static_cast<std::size_t>((out.width + 1) / 2);
    const std::size_t ch = static_cast<std::size_t>((out.height + 1) / 2);
    out.cb.assign(cw * ch, light.blue ? 150 : 128);
    out.cr.assign(cw * ch, light.blue ? 120 : 128);
}

} // namespace nd::sim
