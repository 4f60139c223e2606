#include "imaging/block_activity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/image_ops.h"
#include "util/numbers.h"

namespace nd::imaging {

double MeanLevel(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    long long s = 0;
    for (std::size_t i = 0; i < count; ++i) {
        s += bytes[i];
    }
    return static_cast<double>(s) / static_cast<double>(count);
}

double MeanChange(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    long long s = 0;
    for (std::size_t i = 0; i < count; ++i) {
        s += std::abs(int(a[i]) - int(b[i]));
    }
    return static_cast<double>(s) / static_cast<double>(count);
}

double MedianChange(std::vector<double> changes) {
    const size_t n = changes.size();
    if (n == 0) {
        return 0;
    }
    std::sort(changes.begin(), changes.end(), std::greater<>());
    return changes[std::min(n - 1, n / 2 - 1 + (n % 2))];
}

namespace {

double FrameMeanLevel(const GrayImage& f) {
    return MeanLevel(f.pixels.data(), f.pixels.size());
}

double FrameMeanChange(const GrayImage& a, const GrayImage& b) {
    return MeanChange(a.pixels.data(), b.pixels.data(), a.pixels.size());
}

// A frame whose change from its predecessor is far above the block's usual change is a
// flash or a damaged transfer; it would count every pixel as active, so it is replaced
// by a good neighbour first.
int ReplaceFlashFrames(std::vector<GrayImage>& frames) {
    const size_t n = frames.size();
    if (n < 3) {
        return 0;
    }
    std::vector<double> change(n, 0);
    for (size_t b = 1; b < n; ++b) {
        change[b] = FrameMeanChange(frames[b], frames[b - 1]);
    }
    change[0] = change[1];
    const double median = MedianChange(change);
    const auto isJump = [&](double c) { return IsFlashChange(c, median) && c > 2.0; };
    int replaced = 0;
    // A flash at the start: the first frame differs, the next two agree.
    if (isJump(change[1]) && !isJump(change[2])) {
        frames[0] = frames[1];
        ++replaced;
    }
    // Later frames are compared with their already repaired predecessor, so the frame
    // after a flash (which differs from the flash, not from the scene) is left alone.
    for (size_t b = 1; b < n; ++b) {
        if (isJump(FrameMeanChange(frames[b], frames[b - 1]))) {
            frames[b] = frames[b - 1];
            ++replaced;
        }
    }
    return replaced;
}

} // namespace

BlockActivity ComputeBlockActivity(std::vector<GrayImage> frames, const ActivityWindow& window,
                                   int threshold) {
    BlockActivity out;
    if (frames.size() < 2 || frames[0].empty()) {
        return out;
    }
    const int w = frames[0].width;
    const int h = frames[0].height;
    out.counts = GrayImage(w, h, 0);
    out.replacedFrames = ReplaceFlashFrames(frames);

    double levelSum = 0;
    int levelCount = 0;
    for (const auto& f : frames) {
        const double m = FrameMeanLevel(f);
        if (m > 0) {
            levelSum += m;
            ++levelCount;
        }
    }
    const double overall = levelCount ? levelSum / levelCount : 0;

    const int xs = std::clamp(std::min(window.xs, window.xe), 0, w - 1);
    const int xe = std::clamp(std::max(window.xs, window.xe), 0, w - 1);
    const int ys = std::clamp(std::min(window.ys, window.ye), 0, h - 1);
    const int ye = std::clamp(std::max(window.ys, window.ye), 0, h - 1);
    const auto plate = PlateEllipse::FromWindow(xs, xe, ys, ye);
    const int spanX = std::max(1, xe - xs + 1);
    const int spanY = std::max(1, ye - ys + 1);
    const int nf = static_cast<int>(frames.size());
    // Left, above-left, above, above-right: each pixel is compared with neighbours that
    // change in step with it, so sensor noise (independent per pixel) rarely counts.
    const int dx[4] = {-1, -1, 0, 1};
    const int dy[4] = {0, -1, -1, -1};

    for (int y = std::max(1, ys); y <= ye; ++y) {
        for (int x = std::max(1, xs); x <= std::min(xe, w - 2); ++x) {
            if (!plate.contains(x, y)) {
                continue;
            }
            int mean = 0;
            for (const auto& f : frames) {
                mean += f.at(x, y);
            }
            if (IsDarkPixel(static_cast<double>(mean) / nf, overall)) {
                continue; // dark areas (rim, shadows) are not agar
            }
            const double local = static_cast<double>(mean) / nf;
            int steps = 0;
            for (int f = 1; f < nf; ++f) {
                const int d = int(frames[f].at(x, y)) - int(frames[f - 1].at(x, y));
                for (int k = 0; k < 4; ++k) {
                    const int e = int(frames[f].at(x + dx[k], y + dy[k])) -
                                  int(frames[f - 1].at(x + dx[k], y + dy[k]));
                    if (IsCoherentStep(d, e, local, threshold)) {
                        ++steps;
                        break;
                    }
                }
            }
            if (steps == 0) {
                continue;
            }
            out.counts.at(x, y) = static_cast<std::uint8_t>(steps);
            out.totalEvents += steps;
            const int c = std::min(kActivityGrid - 1, (x - xs) * kActivityGrid / spanX);
            const int r = std::min(kActivityGrid - 1, (y - ys) * kActivityGrid / spanY);
            out.grid[static_cast<size_t>(r)][static_cast<size_t>(c)] += steps;
        }
    }
    out.value =
        static_cast<int>(util::RoundHalfEven(std::sqrt(static_cast<double>(out.totalEvents))));
    return out;
}

} // namespace nd::imaging
