/*
 * Turns a sequence of small gray frames into activity numbers. ActivityRun::add gathers ten frames
 * in its block, then hands a copy to ComputeBlockActivity, which replaces flash frames, passes
 * over dark pixels and sums what PixelActivityCount finds at the remaining positions. The rounded
 * square root of that sum joins the running total. PictureOfFrame and PixelBytesOfPgm deliver the
 * rows of bytes, with an empty row standing for failure.
 */
#include "batch/activity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/block_activity.h"
#include "util/numbers.h"

namespace nd::batch {

namespace {

const std::uint8_t* Bytes(const PixelRow& r) {
    return reinterpret_cast<const std::uint8_t*>(r.data());
}

// p(f, m) for a position known to lie within the frame.
int P(const Block& frames, int f, int m) {
    // PixelRow holds char, which may be signed; without the cast a gray level of 200 could come
    // out as -56.
    return static_cast<std::uint8_t>(frames[static_cast<size_t>(f)][static_cast<size_t>(m - 1)]);
}

size_t Positions(const PixelRow& r) {
    return std::min(r.size(), static_cast<size_t>(kLastPosition));
}

} // namespace

PictureSize PictureSizeFor(bool microbeam) {
    return microbeam ? PictureSize{160, 120, 4} : PictureSize{200, 150, 8};
}

PixelRow PixelBytesOfPgm(std::string_view file, const PictureSize& size) {
    // The header has to fill three lines, as in "P5", "200 150" and "255"; a file with fewer line
    // feeds gives an empty row.
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        pos = file.find('\n', pos);
        if (pos == std::string_view::npos) {
            return {};
        }
        ++pos;
    }
    const size_t want = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    return PixelRow(file.substr(pos, want));
}

bool IsUsablePicture(const PixelRow& frame) {
    return !frame.empty() && frame.rfind("Error", 0) != 0;
}

int PixelActivityCount(int m, int w, const Block& frames) {
    // m = w + 1 (the first pixel of the second row) would take its above-left
    // neighbour from position 0, before the picture.
    if (m < 1 || m - w - 1 < 1 || m + w > kLastPosition) {
        // With w = 200 the first position counted is 202, whose above-left neighbour is position
        // 1, and the last is 27447, since 27447 + 200 = 27647.
        return 0;
    }
    for (const auto& f : frames) {
        if (static_cast<size_t>(m) > f.size()) {
            return 0;
        }
    }
    const int neighbours[4] = {m - 1, m - w, m - w - 1, m - w + 1};
    // The level averages the pixel with its neighbours over frames 1 to 9: a pixel at 100 among
    // neighbours at 120 gives 110.
    double level = 0;
    for (int f = 1; f < kBlockFrames; ++f) {
        double local = 0;
        for (int k : neighbours) {
            local += std::abs(P(frames, f, m) + P(frames, f, k)) / 2.0;
        }
        level += local / 4;
    }
    level /= kBlockFrames - 1;
    // The batch count accepts any step beyond 4 gray levels (beamgrid uses 6).
    constexpr int kStep = 4;
    int steps = 0;
    for (int f = 1; f < kBlockFrames; ++f) {
        const int d = P(frames, f, m) - P(frames, f - 1, m);
        for (int k : neighbours) {
            const int e = P(frames, f, k) - P(frames, f - 1, k);
            if (imaging::IsCoherentStep(d, e, level, kStep)) {
                ++steps;
                // One agreeing neighbour is enough; without the break a step could count up to
                // four times and pass the limit of nine.
                break;
            }
        }
    }
    return steps;
}

BlockResult ComputeBlockActivity(Block frames, int width) {
    BlockResult out;
    out.map.assign(kLastPosition, 0);
    out.badFrames.assign(kBlockFrames, false);

    std::vector<double> change(kBlockFrames, 0);
    double levelSum = 0;
    int levelCount = 0;
    for (int b = 0; b < kBlockFrames; ++b) {
        const auto& f = frames[static_cast<size_t>(b)];
        const double level = imaging::MeanLevel(Bytes(f), Positions(f));
        if (level > 0) {
            levelSum += level;
            ++levelCount;
        }
        if (b >= 1) {
            const auto& prev = frames[static_cast<size_t>(b - 1)];
            change[static_cast<size_t>(b)] =
                imaging::MeanChange(Bytes(f), Bytes(prev), std::min(Positions(f), Positions(prev)));
        }
    }
    // The first frame has no predecessor, so it shares the second one's change and both are judged
    // alike.
    change[0] = change[1];
    const double overall = levelCount ? levelSum / levelCount : 0;
    const double median = imaging::MedianChange(change);
    auto& bad = out.badFrames;
    for (int b = 0; b < kBlockFrames; ++b) {
        bad[static_cast<size_t>(b)] =
            imaging::IsFlashChange(change[static_cast<size_t>(b)], median);
    }
    // Only good frames are copied from, so the order of the replacements does not matter.
    const auto good = [&](int b) { return !bad[static_cast<size_t>(b)]; };
    const auto replace = [&](int b, int by) {
        frames[static_cast<size_t>(b)] = frames[static_cast<size_t>(by)];
    };
    // Judging is finished before the copying starts, and the flags stay as they were. A flash in
    // frame 5 raises the changes of 5 and 6; if both are flagged, 5 takes frame 4, while 6 passes
    // over the flagged 5 and takes frame 7.
    for (int b = 0; b < kBlockFrames; ++b) {
        if (good(b)) {
            continue;
        }
        if (b == 0) {
            if (good(1)) {
                replace(0, 1);
            } else if (good(2)) {
                replace(0, 2);
            }
        } else if (b == kBlockFrames - 1) {
            replace(b, good(b - 1) ? b - 1 : b - 2);
        } else if (good(b - 1)) {
            replace(b, b - 1);
        } else if (good(b + 1)) {
            replace(b, b + 1);
        }
    }

    // Taken after the replacements, so a short frame that was replaced no longer limits the
    // positions. An empty frame still in the block means nothing is counted.
    size_t shortest = static_cast<size_t>(kLastPosition);
    for (const auto& f : frames) {
        shortest = std::min(shortest, f.size());
    }
    for (int m = 1; m <= static_cast<int>(shortest); ++m) {
        int sum = 0;
        for (int f = 0; f < kBlockFrames; ++f) {
            sum += P(frames, f, m);
        }
        if (imaging::IsDarkPixel(static_cast<double>(sum) / kBlockFrames, overall)) {
            continue;
        }
        const int count = PixelActivityCount(m, width, frames);
        out.map[static_cast<size_t>(m - 1)] = static_cast<std::uint16_t>(count);
        out.sum += count;
    }
    // A sum of 30 has the root 5.48, so the value is 5.
    out.value = static_cast<int>(util::RoundHalfEven(std::sqrt(static_cast<double>(out.sum))));
    return out;
}

bool ActivityRun::add(const PixelRow& frame) {
    if (IsUsablePicture(frame)) {
        block_[static_cast<size_t>(position_)] = frame;
    }
    ++position_;
    if (position_ < kBlockFrames) {
        return false;
    }
    // The block goes in by value, so flash replacements do not reach block_, whose frames can
    // stand in for unusable ones in the next block.
    last_ = ComputeBlockActivity(block_, width_);
    total_ += last_.value;
    position_ = 0;
    ++blocks_;
    return true;
}

} // namespace nd::batch

#include "imaging/jpeg_decode.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::batch {

PixelRow PictureOfFrame(const std::string& jpegPath, const PictureSize& size) {
    auto data = util::ReadFile(util::PathFromUtf8(jpegPath));
    if (!data) {
        return {};
    }
    auto image = imaging::DecodeJpegGray(*data, size.scale);
    if (!image) {
        return {};
    }
    const size_t want = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    // The smaller count cuts a larger picture to size and keeps the copy within the buffer of a
    // smaller one.
    const size_t n = std::min(want, image->pixels.size());
    return PixelRow(reinterpret_cast<const char*>(image->pixels.data()), n);
}

} // namespace nd::batch
