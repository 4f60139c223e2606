#include "training/measure/auto_pick.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "util/numbers.h"

namespace nd::training {

namespace {

constexpr int kCell = 32;            // background cell side, pixels
constexpr double kNoiseSigmas = 5.0; // how far below the background a dark pixel lies
constexpr double kLeastDepth = 0.04; // ... and at least this share of the background
constexpr double kRimBand = 3.0;     // pixels along the ellipse's edge that count as rim
constexpr double kClumpSize = 1.7;   // a blob this many times the typical size is a clump
// The band of the size mode that sets the typical animal (natural logarithms: 0.2 is
// about 20 %).
constexpr double kSizeBand = 0.2;
// The figures an animal is judged by: first the three a training sample gives ranges
// for (dark-pixel count, relative threshold, length), then two of its blob that show two
// animals lying together (the logarithms of its elongation, and of its deepest darkness,
// which doubles where bodies cross). The least robust spread each is taken to have, so
// that a plate of near copies does not make a pixel's difference look like many spreads.
constexpr int kRanged = 3;
constexpr int kFigures = 5;
constexpr std::array<double, kFigures> kLeastSpread{1.0, 0.002, 1.0, 0.05, 0.05};
// Tukey's fences: this many interquartile ranges beyond the quartiles is an oddity.
constexpr double kFence = 1.5;
// The smallest animal in pixels of a 1600 x 1200 frame: a speck of dust or a bubble
// covers a few pixels, the smallest larva some tens.
constexpr double kLeastAnimalPixels = 15;
// ... and is shorter than a third of the training box, which the operator sizes to hold
// an animal with room to spare.
constexpr double kSpeckShare = 1.0 / 3;

struct Ellipse {
    double cx, cy, rx, ry;
    double r2(double x, double y) const {
        const double qx = (x - cx) / rx, qy = (y - cy) / ry;
        return qx * qx + qy * qy;
    }
};

// A robust background level per cell, interpolated between cell centres.
class Background {
public:
    Background(const GrayView& frame, const Ellipse& plate) {
        cols_ = (frame.width + kCell - 1) / kCell;
        rows_ = (frame.height + kCell - 1) / kCell;
        level_.assign(static_cast<std::size_t>(cols_) * rows_, -1.0);
        for (int r = 0; r < rows_; ++r) {
            for (int c = 0; c < cols_; ++c) {
                std::array<int, 256> hist{};
                int n = 0;
                for (int y = r * kCell; y < std::min(frame.height, (r + 1) * kCell); ++y) {
                    for (int x = c * kCell; x < std::min(frame.width, (c + 1) * kCell); ++x) {
                        if (plate.r2(x, y) <= 1) {
                            ++hist[frame.pixels[static_cast<std::size_t>(y) * frame.width + x]];
                            ++n;
                        }
                    }
                }
                if (n < kCell * kCell / 4) {
                    continue; // too little plate in the cell: filled from its neighbours
                }
                int seen = 0, v = 0;
                while (v < 255 && (seen += hist[static_cast<std::size_t>(v)]) <= n / 2) {
                    ++v;
                }
                cell(c, r) = v;
            }
        }
        fillGaps();
    }

    bool usable() const { return usable_; }

    double at(int x, int y) const {
        const double fx = (x + 0.5) / kCell - 0.5, fy = (y + 0.5) / kCell - 0.5;
        const int c0 = std::clamp(static_cast<int>(std::floor(fx)), 0, cols_ - 1);
        const int r0 = std::clamp(static_cast<int>(std::floor(fy)), 0, rows_ - 1);
        const int c1 = std::min(c0 + 1, cols_ - 1), r1 = std::min(r0 + 1, rows_ - 1);
        const double tx = std::clamp(fx - c0, 0.0, 1.0), ty = std::clamp(fy - r0, 0.0, 1.0);
        const double top = cell(c0, r0) * (1 - tx) + cell(c1, r0) * tx;
        const double bottom = cell(c0, r1) * (1 - tx) + cell(c1, r1) * tx;
        return top * (1 - ty) + bottom * ty;
    }

private:
    double& cell(int c, int r) { return level_[static_cast<std::size_t>(r) * cols_ + c]; }
    double cell(int c, int r) const { return level_[static_cast<std::size_t>(r) * cols_ + c]; }

    // Cells outside the plate take the mean of their known neighbours, ring by ring.
    void fillGaps() {
        usable_ = std::any_of(level_.begin(), level_.end(), [](double v) { return v >= 0; });
        if (!usable_) {
            return;
        }
        for (bool gaps = true; gaps;) {
            gaps = false;
            auto next = level_;
            for (int r = 0; r < rows_; ++r) {
                for (int c = 0; c < cols_; ++c) {
                    if (cell(c, r) >= 0) {
                        continue;
                    }
                    double sum = 0;
                    int n = 0;
                    for (int dr = -1; dr <= 1; ++dr) {
                        for (int dc = -1; dc <= 1; ++dc) {
                            const int cc = c + dc, rr = r + dr;
                            if (cc >= 0 && rr >= 0 && cc < cols_ && rr < rows_ &&
                                cell(cc, rr) >= 0) {
                                sum += cell(cc, rr);
                                ++n;
                            }
                        }
                    }
                    if (n > 0) {
                        next[static_cast<std::size_t>(r) * cols_ + c] = sum / n;
                    } else {
                        gaps = true;
                    }
                }
            }
            level_ = std::move(next);
        }
    }

    int cols_ = 0, rows_ = 0;
    bool usable_ = false;
    std::vector<double> level_;
};

// The value around which most of `values` lie: the one with the most neighbours within
// `band`, refined to the mean of those neighbours.
double Mode(const std::vector<double>& values, double band) {
    std::size_t best = 0;
    int bestCount = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        int count = 0;
        for (double v : values) {
            count += std::abs(v - values[i]) <= band ? 1 : 0;
        }
        if (count > bestCount) {
            bestCount = count;
            best = i;
        }
    }
    double sum = 0;
    int n = 0;
    for (double v : values) {
        if (std::abs(v - values[best]) <= band) {
            sum += v;
            ++n;
        }
    }
    return n ? sum / n : 0;
}

struct Moments {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void add(int x, int y) {
        n += 1;
        sx += x;
        sy += y;
        sxx += double(x) * x;
        syy += double(y) * y;
        sxy += double(x) * y;
    }
    // The ratio of the long to the short axis (standard deviations along the principal
    // axes; a pixel's own extent keeps a one-pixel line finite).
    double elongation() const {
        const double mx = sx / n, my = sy / n;
        const double a = sxx / n - mx * mx + 1.0 / 12, c = syy / n - my * my + 1.0 / 12;
        const double b = sxy / n - mx * my;
        const double mid = (a + c) / 2, half = std::sqrt((a - c) * (a - c) / 4 + b * b);
        return std::sqrt((mid + half) / std::max(mid - half, 1.0 / 12));
    }
};

std::string Number(double v) {
    std::string text = util::FormatDefault(v, '.');
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

util::Status CheckRequest(const GrayView& frame, const AutoPickRequest& request) {
    if (!frame.pixels || frame.width < 8 || frame.height < 8) {
        return util::MakeError("the frame is empty: no animals to pick");
    }
    if (!(request.xe > request.xs && request.ye > request.ys) || request.xe <= 0 ||
        request.ye <= 0 || request.xs >= 1600 || request.ys >= 1200) {
        return util::MakeError("plate window xs " + Number(request.xs) + " xe " +
                               Number(request.xe) + " ys " + Number(request.ys) + " ye " +
                               Number(request.ye) + " holds no part of the 1600 x 1200 frame");
    }
    if (!(request.boxSize >= 1)) {
        return util::MakeError("box size " + Number(request.boxSize) +
                               " is too small to hold an animal");
    }
    return util::Status::Ok();
}

} // namespace

int AutoPickResult::count(BlobKind kind) const {
    return static_cast<int>(
        std::count_if(blobs.begin(), blobs.end(), [&](const auto& b) { return b.kind == kind; }));
}

std::string AutoPickResult::summary() const {
    return std::to_string(count(BlobKind::AnimalLike)) + " animal-like blobs; left out " +
           std::to_string(count(BlobKind::Speck)) + " specks, " +
           std::to_string(count(BlobKind::Rim)) + " on the plate rim, " +
           std::to_string(count(BlobKind::TooLarge) + count(BlobKind::Clump)) + " clumps";
}

namespace {

// The blobs with their labels over the frame (0 = none), for the isolation test.
struct Labelled {
    std::vector<FoundBlob> blobs;
    std::vector<int> labels;
};

util::Expected<Labelled> Label(const GrayView& frame, const AutoPickRequest& request) {
    if (auto s = CheckRequest(frame, request); !s) {
        return util::MakeError(s.error());
    }
    const double sx = frame.width / 1600.0, sy = frame.height / 1200.0;
    const Ellipse plate{(request.xs + request.xe) / 2 * sx, (request.ys + request.ye) / 2 * sy,
                        (request.xe - request.xs) / 2 * sx, (request.ye - request.ys) / 2 * sy};
    const Background background(frame, plate);
    if (!background.usable()) {
        return util::MakeError("the plate window holds too little of the frame to judge its "
                               "background");
    }
    const int w = frame.width, h = frame.height;
    const int x0 = std::max(0, static_cast<int>(std::floor(plate.cx - plate.rx)));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(plate.cx + plate.rx)));
    const int y0 = std::max(0, static_cast<int>(std::floor(plate.cy - plate.ry)));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(plate.cy + plate.ry)));
    const auto px = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return static_cast<int>(frame.pixels[static_cast<std::size_t>(y) * w + x]);
    };

    // The plate's pixel noise from the median absolute residual, on every other pixel.
    std::array<long, 256> residuals{};
    long samples = 0;
    for (int y = y0; y <= y1; y += 2) {
        for (int x = x0; x <= x1; x += 2) {
            if (plate.r2(x, y) <= 1) {
                const double r = std::abs(px(x, y) - background.at(x, y));
                ++residuals[static_cast<std::size_t>(std::min(255.0, std::round(r)))];
                ++samples;
            }
        }
    }
    int mad = 0;
    for (long seen = residuals[0]; mad < 255 && seen <= samples / 2;) {
        seen += residuals[static_cast<std::size_t>(++mad)];
    }
    const double sigma = std::max(0.5, 1.4826 * mad);

    // Dark pixels: their 3 x 3 mean below the background by the threshold. The mean
    // takes plate pixels only, so the darker surround does not make the rim dark.
    const double edge = 1 - kRimBand / std::min(plate.rx, plate.ry);
    std::vector<std::uint8_t> inside(static_cast<std::size_t>(w) * h, 0);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            inside[static_cast<std::size_t>(y) * w + x] = plate.r2(x, y) <= 1 ? 1 : 0;
        }
    }
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(w) * h, 0);
    std::vector<float> depth(static_cast<std::size_t>(w) * h, 0);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (!inside[static_cast<std::size_t>(y) * w + x]) {
                continue;
            }
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h &&
                        inside[static_cast<std::size_t>(ny) * w + nx]) {
                        sum += px(nx, ny);
                        ++n;
                    }
                }
            }
            const double bg = background.at(x, y);
            const double below = bg - static_cast<double>(sum) / n;
            if (bg > 0 && below > std::max(kNoiseSigmas * sigma / 3, kLeastDepth * bg)) {
                const auto i = static_cast<std::size_t>(y) * w + x;
                dark[i] = 1;
                depth[i] = static_cast<float>(below / bg);
            }
        }
    }

    Labelled out;
    out.labels.assign(static_cast<std::size_t>(w) * h, 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const auto start = static_cast<std::size_t>(y) * w + x;
            if (!dark[start] || out.labels[start]) {
                continue;
            }
            const int label = static_cast<int>(out.blobs.size()) + 1;
            FoundBlob blob{0, x, y, x, y};
            Moments m;
            bool onRim = false;
            float deepest = 0;
            out.labels[start] = label;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                const auto i = static_cast<std::size_t>(cy) * w + cx;
                ++blob.pixels;
                m.add(cx, cy);
                blob.minX = std::min(blob.minX, cx);
                blob.maxX = std::max(blob.maxX, cx);
                blob.minY = std::min(blob.minY, cy);
                blob.maxY = std::max(blob.maxY, cy);
                deepest = std::max(deepest, depth[i]);
                onRim = onRim || plate.r2(cx, cy) > edge * edge || cx == 0 || cy == 0 ||
                        cx == w - 1 || cy == h - 1;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                            continue;
                        }
                        const auto j = static_cast<std::size_t>(ny) * w + nx;
                        if (dark[j] && !out.labels[j]) {
                            out.labels[j] = label;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
            }
            blob.elongation = m.elongation();
            blob.darkness = deepest;
            const int side = SampleSide(std::trunc(request.boxSize));
            const double least = kLeastAnimalPixels * sx * sy;
            if (onRim) {
                blob.kind = BlobKind::Rim;
            } else if (blob.pixels < least ||
                       std::max((blob.maxX - blob.minX + 1) / sx,
                                (blob.maxY - blob.minY + 1) / sy) < kSpeckShare * side) {
                blob.kind = BlobKind::Speck;
            } else if (blob.maxX - blob.minX + 1 > side * sx - 2 ||
                       blob.maxY - blob.minY + 1 > side * sy - 2) {
                blob.kind = BlobKind::TooLarge; // the training box could not hold it
            }
            out.blobs.push_back(blob);
        }
    }

    // Clumps: far larger than the plate's typical animal.
    std::vector<double> sizes;
    for (const auto& b : out.blobs) {
        if (b.kind == BlobKind::AnimalLike) {
            sizes.push_back(std::log(b.pixels));
        }
    }
    if (!sizes.empty()) {
        const double typical = std::exp(Mode(sizes, kSizeBand));
        for (auto& b : out.blobs) {
            if (b.kind == BlobKind::AnimalLike && b.pixels > kClumpSize * typical) {
                b.kind = BlobKind::Clump;
            }
        }
    }
    return out;
}

// An animal the pick may take, with its figures measured exactly as a click would
// measure it.
struct Candidate {
    PickedPoint point;
    std::array<double, kFigures> figures; // the sample's three, then the blob's two
    std::array<double, kFigures> z;       // the same in robust spreads from the medians
    double nearness = 0;                  // squared distance to the plate's median animal
    bool alone = false;                   // no other blob in its training box
    bool typical = false;                 // alone and inside the fences on every figure
};

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

// Marks the typical candidates and orders all of them by nearness to the median animal.
// The spread is the lone animals' (a neighbour in the box changes the figures), or, with
// too few of them, everyone's.
void JudgeAgainstThePlate(std::vector<Candidate>& candidates) {
    std::vector<const Candidate*> pool;
    for (const bool anyToo : {false, true}) {
        for (const auto& c : candidates) {
            if (c.alone || anyToo) {
                pool.push_back(&c);
            }
        }
        if (pool.size() >= static_cast<std::size_t>(kAutoPickLeast)) {
            break;
        }
        pool.clear();
    }
    std::array<double, kFigures> median{}, scale{}, fenceLo{}, fenceHi{};
    for (std::size_t k = 0; k < kFigures && !pool.empty(); ++k) {
        std::vector<double> v;
        for (const auto* c : pool) {
            v.push_back(c->figures[k]);
        }
        const double q1 = Quantile(v, 0.25), q3 = Quantile(v, 0.75);
        median[k] = Quantile(v, 0.5);
        scale[k] = std::max((q3 - q1) / 1.349, kLeastSpread[k]); // as a normal's sigma
        fenceLo[k] = q1 - kFence * (q3 - q1);
        fenceHi[k] = q3 + kFence * (q3 - q1);
    }
    for (auto& c : candidates) {
        c.nearness = 0;
        c.typical = c.alone;
        for (std::size_t k = 0; k < kFigures; ++k) {
            c.z[k] = (c.figures[k] - median[k]) / scale[k];
            c.nearness += c.z[k] * c.z[k];
            c.typical = c.typical && c.figures[k] >= fenceLo[k] && c.figures[k] <= fenceHi[k];
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& l, const auto& r) { return l.nearness < r.nearness; });
}

// Chooses up to 8 of the candidates, at least `apart` from each other (1600 x 1200 pixels).
//
// The training's ranges run from the fewest to the most of each figure over the picks,
// and the detector keeps what lies inside them, widened by the tolerances. So the picks
// must reach the plate's small and large animals, not only its typical ones: on a plate
// of mixed ages the animals near the median span too little, and the small and the
// large ones fall outside the trained ranges. The plate's own animals show the spread,
// but a few blobs among them are no model for a range: two animals crossing (twice the
// dark pixels, a less elongated blob, darker where the bodies overlap), one with a speck
// at its side. Hence:
//  - typical: alone in its box and inside Tukey's fences (1.5 interquartile ranges
//    beyond the quartiles of the lone animals) on every figure;
//  - first the typical animal nearest the median on all figures, then, for each of the
//    three ranged figures, the typical animals with its fewest and its most, so that the
//    ranges reach from the one to the other; then each time the typical animal that
//    differs most from those already picked;
//  - with fewer than 5 typical ones the others make up the number, nearest the median
//    and lone ones first.
// On the simulator's plates, taking the extremes this way brings the automatic training
// to the clicked one's detection everywhere; aiming at the 5 % and 95 % quantiles
// instead left out the long, straight dead animals of a mixed plate.
std::vector<PickedPoint> PickAcrossTheSpread(std::vector<Candidate>& candidates, double apart) {
    JudgeAgainstThePlate(candidates);
    std::vector<PickedPoint> points;
    std::vector<const Candidate*> picked;
    std::vector<bool> used(candidates.size(), false);
    const auto farFromPicks = [&](const PickedPoint& p) {
        return std::all_of(points.begin(), points.end(), [&](const auto& q) {
            return std::hypot(q.x - p.x, q.y - p.y) >= apart;
        });
    };
    const auto usable = [&](std::size_t i) {
        return !used[i] && candidates[i].typical && farFromPicks(candidates[i].point);
    };
    const auto take = [&](std::size_t i) {
        used[i] = true;
        points.push_back(candidates[i].point);
        picked.push_back(&candidates[i]);
    };
    const auto full = [&] { return static_cast<int>(points.size()) >= kAutoPickMost; };

    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (usable(i)) {
            take(i); // the median animal
            break;
        }
    }
    for (std::size_t k = 0; k < kRanged && !picked.empty(); ++k) {
        for (const double sign : {-1.0, 1.0}) { // the fewest, then the most
            int best = -1;
            for (std::size_t i = 0; i < candidates.size() && !full(); ++i) {
                // Ties keep the one nearer the median, met first.
                if (usable(i) &&
                    (best < 0 || sign * candidates[i].figures[k] >
                                     sign * candidates[std::size_t(best)].figures[k])) {
                    best = static_cast<int>(i);
                }
            }
            const bool reached = std::any_of(picked.begin(), picked.end(), [&](const auto* c) {
                return best < 0 ||
                       sign * c->figures[k] >= sign * candidates[std::size_t(best)].figures[k];
            });
            if (!reached) {
                take(static_cast<std::size_t>(best));
            }
        }
    }
    while (!full()) {
        int best = -1;
        double bestSpread = -1;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!usable(i)) {
                continue;
            }
            double spread = 1e9;
            for (const auto* q : picked) {
                double d = 0;
                for (std::size_t k = 0; k < kRanged; ++k) {
                    d += (candidates[i].z[k] - q->z[k]) * (candidates[i].z[k] - q->z[k]);
                }
                spread = std::min(spread, d);
            }
            if (spread > bestSpread) { // ties keep the nearer one, met first
                bestSpread = spread;
                best = static_cast<int>(i);
            }
        }
        if (best < 0) {
            break;
        }
        take(static_cast<std::size_t>(best));
    }
    for (const bool crowdedToo : {false, true}) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (static_cast<int>(points.size()) >= kAutoPickLeast) {
                break;
            }
            if (!used[i] && candidates[i].alone != crowdedToo &&
                farFromPicks(candidates[i].point)) {
                take(i);
            }
        }
    }
    return points;
}

} // namespace

util::Expected<AutoPickResult> AutoPick(const GrayView& frame, const AutoPickRequest& request) {
    auto labelled = Label(frame, request);
    if (!labelled) {
        return util::MakeError(labelled.error());
    }
    AutoPickResult result;
    result.blobs = std::move(labelled->blobs);
    const auto& labels = labelled->labels;

    std::vector<std::size_t> animals;
    for (std::size_t i = 0; i < result.blobs.size(); ++i) {
        if (result.blobs[i].kind == BlobKind::AnimalLike) {
            animals.push_back(i);
        }
    }
    const auto tooFew = [&](const std::string& how) {
        return util::MakeError("found " + how + "; at least " + std::to_string(kAutoPickLeast) +
                               " are needed (" + result.summary() + ")");
    };
    if (static_cast<int>(animals.size()) < kAutoPickLeast) {
        return tooFew(std::to_string(animals.size()) + " animal-like blobs");
    }

    const double sx = frame.width / 1600.0, sy = frame.height / 1200.0;
    const double b = std::trunc(request.boxSize);
    const int side = SampleSide(b);
    // Alone in its training box: no pixel of another blob in the square the sample takes.
    const auto alone = [&](std::size_t index, double cx, double cy) {
        const int label = static_cast<int>(index) + 1;
        const int half = static_cast<int>(std::ceil(side * std::max(sx, sy) / 2.0));
        for (int y = static_cast<int>(cy) - half; y <= static_cast<int>(cy) + half; ++y) {
            for (int x = static_cast<int>(cx) - half; x <= static_cast<int>(cx) + half; ++x) {
                if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) {
                    continue;
                }
                const int l = labels[static_cast<std::size_t>(y) * frame.width + x];
                if (l != 0 && l != label) {
                    return false;
                }
            }
        }
        return true;
    };
    std::vector<Candidate> candidates;
    for (const std::size_t index : animals) {
        const auto& blob = result.blobs[index];
        const PickedPoint p{util::RoundHalfEven(blob.centreX() / sx),
                            util::RoundHalfEven(blob.centreY() / sy)};
        // As a click: the sample's box must stay in the plate and show the animal.
        if (!SampleInsidePlate(request.xs, request.xe, request.ys, request.ye, b, p.x, p.y)) {
            continue;
        }
        const auto m = MeasureSample(frame, p.x * sx, p.y * sy, side);
        if (!m.hasDark()) {
            continue;
        }
        candidates.push_back({p,
                              {double(m.darkCount), m.relThreshold, m.length,
                               std::log(blob.elongation), std::log(std::max(1e-3, blob.darkness))},
                              {},
                              0,
                              alone(index, blob.centreX(), blob.centreY()),
                              false});
    }
    result.points = PickAcrossTheSpread(candidates, 2.0 * side);
    const int apartCount = static_cast<int>(result.points.size());
    if (apartCount < kAutoPickLeast) {
        return tooFew(std::to_string(animals.size()) + " animal-like blobs, only " +
                      std::to_string(apartCount) + " of them apart from the others");
    }
    return result;
}

} // namespace nd::training
