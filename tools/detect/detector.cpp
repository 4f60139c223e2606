#include "tools/detect/detector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "imaging/image_ops.h"
#include "training/measure/sample_measure.h"
#include "util/numbers.h"

namespace nd::detect {

namespace {

using imaging::GrayImage;
using imaging::GrayView;
using imaging::PlateEllipse;

// Cell levels are taken from plate pixels only: cells cut by the rim would otherwise mix
// the dark surroundings into the agar's level.
struct CellLevels {
    int cell, cols, rows;
    std::vector<float> level;
};

CellLevels MeasureCells(const GrayView& image, const PlateEllipse* plate, int cell) {
    CellLevels c{cell, (image.width + cell - 1) / cell, (image.height + cell - 1) / cell, {}};
    c.level.assign(static_cast<size_t>(c.cols) * c.rows, -1.0f);
    std::array<int, 256> hist{};
    // The plate's extent on each sampled row of a band of cells, found once per band.
    std::vector<int> bandFirst(static_cast<size_t>(cell)), bandLast(static_cast<size_t>(cell));
    for (int r = 0; r < c.rows; ++r) {
        {
            const int y0 = r * cell, y1 = std::min(image.height, y0 + cell);
            for (int y = y0; y < y1; y += 2) {
                int first = 0, last = image.width - 1;
                if (plate && !plate->rowSpan(y, image.width, first, last)) {
                    first = image.width; // no plate on this row
                }
                bandFirst[static_cast<size_t>(y - y0)] = first;
                bandLast[static_cast<size_t>(y - y0)] = last;
            }
        }
        for (int q = 0; q < c.cols; ++q) {
            hist.fill(0);
            int n = 0, total = 0;
            const int x0 = q * cell, y0 = r * cell;
            const int x1 = std::min(image.width, x0 + cell), y1 = std::min(image.height, y0 + cell);
            for (int y = y0; y < y1; y += 2) {
                const std::uint8_t* row = image.row(y);
                const int first = bandFirst[static_cast<size_t>(y - y0)];
                const int last = bandLast[static_cast<size_t>(y - y0)];
                for (int x = x0; x < x1; x += 2) {
                    ++total;
                    if (x < first || x > last) {
                        continue;
                    }
                    ++hist[row[x]];
                    ++n;
                }
            }
            if (n == 0 || n * 4 < total) {
                continue; // mostly outside the plate: filled from its neighbours below
            }
            int seen = 0, v = 0;
            for (; v < 255; ++v) {
                seen += hist[static_cast<size_t>(v)];
                if (seen * 2 >= n) {
                    break;
                }
            }
            c.level[static_cast<size_t>(r) * c.cols + q] = static_cast<float>(v);
        }
    }
    // Fill cells without a level from their measured neighbours, ring by ring.
    bool any = false;
    for (float v : c.level) {
        any = any || v >= 0;
    }
    if (!any) {
        std::fill(c.level.begin(), c.level.end(), 128.0f);
        return c;
    }
    for (bool missing = true; missing;) {
        missing = false;
        std::vector<float> next = c.level;
        for (int r = 0; r < c.rows; ++r) {
            for (int q = 0; q < c.cols; ++q) {
                if (c.level[static_cast<size_t>(r) * c.cols + q] >= 0) {
                    continue;
                }
                float sum = 0;
                int n = 0;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dq = -1; dq <= 1; ++dq) {
                        const int rr = r + dr, qq = q + dq;
                        if (rr < 0 || qq < 0 || rr >= c.rows || qq >= c.cols) {
                            continue;
                        }
                        const float v = c.level[static_cast<size_t>(rr) * c.cols + qq];
                        if (v >= 0) {
                            sum += v;
                            ++n;
                        }
                    }
                }
                if (n > 0) {
                    next[static_cast<size_t>(r) * c.cols + q] = sum / static_cast<float>(n);
                } else {
                    missing = true;
                }
            }
        }
        c.level.swap(next);
    }
    return c;
}

struct Component {
    std::vector<BlobPixel> pixels;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    double sumX = 0, sumY = 0;
    int label = 0;

    void add(int x, int y) {
        pixels.push_back({x, y});
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        sumX += x;
        sumY += y;
    }
    double cx() const { return sumX / static_cast<double>(pixels.size()); }
    double cy() const { return sumY / static_cast<double>(pixels.size()); }
};

// Ratio of the long to the short axis of a pixel set (1 for a disc).
double Elongation(const std::vector<BlobPixel>& px, double cx, double cy) {
    double sxx = 0, syy = 0, sxy = 0;
    for (const auto& p : px) {
        const double dx = p.x - cx, dy = p.y - cy;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double n = static_cast<double>(px.size());
    sxx = sxx / n + 1.0 / 12;
    syy = syy / n + 1.0 / 12;
    sxy /= n;
    const double tr = sxx + syy, det = sxx * syy - sxy * sxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    const double l1 = tr / 2 + disc, l2 = std::max(1e-9, tr / 2 - disc);
    return std::sqrt(l1 / l2);
}

int PopCount16(unsigned v) {
    int n = 0;
    for (v &= 0xFFFF; v; v &= v - 1) {
        ++n;
    }
    return n;
}

struct Ranges {
    double nLo, nHi, rLo, rHi, lLo, lHi, cLo;
};

Ranges Widened(const DetectorParams& p) {
    const auto lo = [](double v, double tol) { return v * (1 - tol / 100.0); };
    const auto hi = [](double v, double tol) { return v * (1 + tol / 100.0); };
    Ranges r;
    r.nLo = lo(p.pl, p.pt);
    r.nHi = hi(p.ph, p.pt);
    r.rLo = lo(p.tl, p.tt) / 100.0;
    r.rHi = hi(p.th, p.tt) / 100.0;
    r.lLo = lo(p.ll, p.lt);
    r.lHi = hi(p.lh, p.lt);
    r.cLo = lo(p.al, p.at);
    return r;
}

// Splits a clump's pixels into k animals. Each animal is modelled as a straight body
// segment of about the typical length: pixels go to the nearest segment, segments are
// refitted to their pixels (principal axis), and the best of several starts is kept: the
// k-means groups, and for two animals also pairs of crossing lines at eight angles, which
// is how crossing worms lie. Straight segments place crossing animals at the crossing
// rather than at the halves of the cross that plain k-means would find.
struct Segment {
    double cx, cy, ux, uy; // centre and unit direction
};

double SegmentCost(const Segment& s, const BlobPixel& p, double halfLength) {
    const double dx = p.x - s.cx, dy = p.y - s.cy;
    const double along = dx * s.ux + dy * s.uy;
    const double across = -dx * s.uy + dy * s.ux;
    const double over = std::max(0.0, std::abs(along) - halfLength);
    return across * across + over * over;
}

Segment FitSegment(const std::vector<BlobPixel>& px, const std::vector<int>& owner, int k,
                   const Segment& previous) {
    double sx = 0, sy = 0, n = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (owner[i] == k) {
            sx += px[i].x;
            sy += px[i].y;
            n += 1;
        }
    }
    if (n < 2) {
        return previous;
    }
    const double cx = sx / n, cy = sy / n;
    double xx = 0, yy = 0, xy = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (owner[i] == k) {
            const double dx = px[i].x - cx, dy = px[i].y - cy;
            xx += dx * dx;
            yy += dy * dy;
            xy += dx * dy;
        }
    }
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    return {cx, cy, std::cos(angle), std::sin(angle)};
}

double FitSegments(const std::vector<BlobPixel>& px, std::vector<Segment>& segs,
                   std::vector<int>& owner, double halfLength) {
    double total = 0;
    std::vector<int> previous;
    for (int iter = 0; iter < 10; ++iter) {
        total = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            double best = 1e18;
            for (size_t j = 0; j < segs.size(); ++j) {
                const double c = SegmentCost(segs[j], px[i], halfLength);
                if (c < best) {
                    best = c;
                    owner[i] = static_cast<int>(j);
                }
            }
            total += best;
        }
        // The segments were last refitted from these very owners: refitting gives them
        // again, and every further round would repeat this one exactly.
        if (iter > 0 && owner == previous) {
            break;
        }
        previous = owner;
        for (size_t j = 0; j < segs.size(); ++j) {
            segs[j] = FitSegment(px, owner, static_cast<int>(j), segs[j]);
        }
    }
    return total;
}

std::vector<int> KMeansOwners(const std::vector<BlobPixel>& px, int k) {
    std::vector<std::array<double, 2>> centre;
    centre.push_back({double(px[0].x), double(px[0].y)});
    std::vector<double> best(px.size(), 1e18);
    while (static_cast<int>(centre.size()) < k) {
        size_t far = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const auto& c = centre.back();
            best[i] = std::min(best[i], std::hypot(px[i].x - c[0], px[i].y - c[1]));
            if (best[i] > best[far]) {
                far = i;
            }
        }
        centre.push_back({double(px[far].x), double(px[far].y)});
    }
    std::vector<int> owner(px.size(), 0);
    for (int iter = 0; iter < 10; ++iter) {
        std::vector<std::array<double, 3>> acc(static_cast<size_t>(k), {0, 0, 0});
        for (size_t i = 0; i < px.size(); ++i) {
            double bestD = 1e18;
            for (int j = 0; j < k; ++j) {
                const double d = std::hypot(px[i].x - centre[static_cast<size_t>(j)][0],
                                            px[i].y - centre[static_cast<size_t>(j)][1]);
                if (d < bestD) {
                    bestD = d;
                    owner[i] = j;
                }
            }
            auto& a = acc[static_cast<size_t>(owner[i])];
            a[0] += px[i].x;
            a[1] += px[i].y;
            a[2] += 1;
        }
        for (int j = 0; j < k; ++j) {
            const auto& a = acc[static_cast<size_t>(j)];
            if (a[2] > 0) {
                centre[static_cast<size_t>(j)] = {a[0] / a[2], a[1] / a[2]};
            }
        }
    }
    return owner;
}

std::vector<std::vector<BlobPixel>> SplitPixels(const std::vector<BlobPixel>& px, int k,
                                                double typicalLength) {
    const double half = std::max(3.0, typicalLength / 2);
    std::vector<int> bestOwner;
    double bestCost = 1e300;
    const auto tryStart = [&](std::vector<Segment> segs, std::vector<int> owner) {
        const double cost = FitSegments(px, segs, owner, half);
        if (cost < bestCost) {
            bestCost = cost;
            bestOwner = owner;
        }
    };
    {
        std::vector<int> owner = KMeansOwners(px, k);
        std::vector<Segment> segs;
        for (int j = 0; j < k; ++j) {
            segs.push_back(FitSegment(px, owner, j, {double(px[0].x), double(px[0].y), 1, 0}));
        }
        tryStart(segs, owner);
    }
    if (k == 2) {
        double cx = 0, cy = 0;
        for (const auto& p : px) {
            cx += p.x;
            cy += p.y;
        }
        cx /= static_cast<double>(px.size());
        cy /= static_cast<double>(px.size());
        const double pi = std::acos(-1.0);
        for (int a = 0; a < 8; ++a) {
            const double t = a * pi / 8;
            for (double spread : {pi / 2, pi / 4}) {
                std::vector<Segment> segs = {{cx, cy, std::cos(t), std::sin(t)},
                                             {cx, cy, std::cos(t + spread), std::sin(t + spread)}};
                tryStart(segs, std::vector<int>(px.size(), 0));
            }
        }
    }
    std::vector<std::vector<BlobPixel>> parts(static_cast<size_t>(k));
    for (size_t i = 0; i < px.size(); ++i) {
        parts[static_cast<size_t>(bestOwner[i])].push_back(px[i]);
    }
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const auto& p) { return p.empty(); }),
                parts.end());
    return parts;
}

Detection MakeDetection(const std::vector<BlobPixel>& px, const BackgroundModel& bg, double score) {
    Detection d;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    double sx = 0, sy = 0;
    for (const auto& p : px) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        sx += p.x;
        sy += p.y;
    }
    d.x = sx / static_cast<double>(px.size());
    d.y = sy / static_cast<double>(px.size());
    d.size = static_cast<int>(px.size());
    d.lengthX = maxX - minX + 1;
    d.lengthY = maxY - minY + 1;
    d.shape = ShapeCode(px, minX, minY, maxX, maxY);
    const double level =
        bg.at(static_cast<int>(std::lround(d.x)), static_cast<int>(std::lround(d.y)));
    d.background = static_cast<std::uint8_t>(std::clamp(util::RoundHalfEven(level), 0.0, 255.0));
    d.score = score;
    return d;
}

} // namespace

BackgroundModel::BackgroundModel(const GrayView& image, const PlateWindow* plate, int cell)
    : cell_(cell) {
    PlateEllipse e;
    if (plate) {
        e = PlateEllipse::FromWindow(plate->xs, plate->xe, plate->ys, plate->ye);
    }
    auto c = MeasureCells(image, plate ? &e : nullptr, cell);
    cols_ = c.cols;
    rows_ = c.rows;
    level_ = std::move(c.level);
}

double BackgroundModel::at(int x, int y) const {
    const double fx = std::clamp((x + 0.5) / cell_ - 0.5, 0.0, double(cols_ - 1));
    const double fy = std::clamp((y + 0.5) / cell_ - 0.5, 0.0, double(rows_ - 1));
    const int q0 = static_cast<int>(fx), r0 = static_cast<int>(fy);
    const int q1 = std::min(q0 + 1, cols_ - 1), r1 = std::min(r0 + 1, rows_ - 1);
    const double ax = fx - q0, ay = fy - r0;
    const auto L = [&](int r, int q) { return double(level_[static_cast<size_t>(r) * cols_ + q]); };
    return (1 - ay) * ((1 - ax) * L(r0, q0) + ax * L(r0, q1)) +
           ay * ((1 - ax) * L(r1, q0) + ax * L(r1, q1));
}

std::uint16_t ShapeCode(const std::vector<BlobPixel>& pixels, int minX, int minY, int maxX,
                        int maxY) {
    const int w = maxX - minX + 1, h = maxY - minY + 1;
    std::array<int, 16> hits{};
    for (const auto& p : pixels) {
        const int c = std::min(3, (p.x - minX) * 4 / w);
        const int r = std::min(3, (p.y - minY) * 4 / h);
        ++hits[static_cast<size_t>(r * 4 + c)];
    }
    const int most = *std::max_element(hits.begin(), hits.end());
    std::uint16_t code = 0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Pixel span of this cell (cells of a narrow box may hold 0, 1 or more pixels).
            const int cx0 = (c * w + 3) / 4, cx1 = ((c + 1) * w + 3) / 4;
            const int cy0 = (r * h + 3) / 4, cy1 = ((r + 1) * h + 3) / 4;
            const int area = std::max(1, (cx1 - cx0) * (cy1 - cy0));
            const int hit = hits[static_cast<size_t>(r * 4 + c)];
            // Half covered, or nearly as full as the fullest cell: a thin body crossing a
            // cell diagonally covers little of it but is still there.
            if (hit > 0 && (hit * 2 >= area || hit * 5 >= most * 3)) {
                code |= static_cast<std::uint16_t>(1u << (15 - (r * 4 + c)));
            }
        }
    }
    return static_cast<std::uint16_t>(code & 0x7FFF);
}

DetectionResult DetectWorms(const GrayView& image, const DetectorParams& p) {
    DetectionResult result;
    if (image.empty()) {
        return result;
    }
    const auto plate = PlateEllipse::FromWindow(p.xs, p.xe, p.ys, p.ye);
    const PlateWindow window{p.xs, p.xe, p.ys, p.ye};
    const BackgroundModel bgModel(image, &window, 32);
    const auto bgAt = [&](int x, int y) { return bgModel.at(x, y); };

    const Ranges R = Widened(p);
    // Candidate pixels: the 3 x 3 mean darker than the background by the lowest accepted
    // relative threshold. The mean keeps a 2-3 pixel wide body and removes pixel noise.
    const double rel = std::max(0.015, R.rLo);
    const int W = image.width, H = image.height;
    int bx0 = std::max(1, static_cast<int>(std::floor(plate.cx - plate.rx)));
    int bx1 = std::min(W - 2, static_cast<int>(std::ceil(plate.cx + plate.rx)));
    int by0 = std::max(1, static_cast<int>(std::floor(plate.cy - plate.ry)));
    int by1 = std::min(H - 2, static_cast<int>(std::ceil(plate.cy + plate.ry)));
    if (bx0 > bx1 || by0 > by1) {
        return result;
    }
    const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
    // Candidates are a few percent of the plate, so they are marked in a bit table (one
    // bit a pixel) and their labels kept in a list in scan order: a candidate's place in
    // that list is the number of candidates before it, counted per 64-pixel word. A
    // label table over the whole plate would cost more to allocate and touch than the
    // scan itself. Labels: kPending = candidate not yet grouped, else the component
    // number. Two bytes a label; a frame with more candidates than that is noise, and its
    // surplus is not grouped.
    constexpr std::uint16_t kPending = 0xFFFF;
    const size_t wordsPerRow = (static_cast<size_t>(bw) + 63) / 64;
    std::vector<std::uint64_t> marked(wordsPerRow * static_cast<size_t>(bh), 0);
    std::vector<std::uint32_t> before(marked.size(), 0); // candidates ahead of each word
    std::vector<std::uint16_t> labelOf;                  // per candidate, in scan order
    const auto mark = [&](int x, int y) {
        const size_t bit = static_cast<size_t>(x - bx0);
        marked[static_cast<size_t>(y - by0) * wordsPerRow + bit / 64] |= std::uint64_t{1}
                                                                         << (bit % 64);
    };
    // The label of a candidate pixel; null for any other pixel of the box.
    const auto labelAt = [&](int x, int y) -> std::uint16_t* {
        const size_t bit = static_cast<size_t>(x - bx0);
        const size_t w = static_cast<size_t>(y - by0) * wordsPerRow + bit / 64;
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if ((marked[w] & mask) == 0) {
            return nullptr;
        }
        return &labelOf[before[w] + static_cast<size_t>(std::popcount(marked[w] & (mask - 1)))];
    };
    std::vector<int> colSum(static_cast<size_t>(W), 0);
    for (int y = by0; y <= by1; ++y) {
        int first = 0, last = -1;
        if (!plate.rowSpan(y, W, first, last)) {
            continue;
        }
        first = std::max(first, bx0);
        last = std::min(last, bx1);
        const std::uint8_t* r0 = image.row(y - 1);
        const std::uint8_t* r1 = image.row(y);
        const std::uint8_t* r2 = image.row(y + 1);
        for (int x = first - 1; x <= last + 1; ++x) {
            colSum[static_cast<size_t>(x)] = r0[x] + r1[x] + r2[x];
        }
        // Background varies slowly: interpolate it every 8 pixels along the row.
        double bgLeft = bgAt(first, y);
        int segStart = first;
        double bgRight = bgAt(std::min(last, segStart + 8), y);
        for (int x = first; x <= last; ++x) {
            if (x - segStart >= 8) {
                segStart = x;
                bgLeft = bgRight;
                bgRight = bgAt(std::min(last, segStart + 8), y);
            }
            const double t = (x - segStart) / 8.0;
            const double level = bgLeft + (bgRight - bgLeft) * t;
            const int sum9 = colSum[static_cast<size_t>(x - 1)] + colSum[static_cast<size_t>(x)] +
                             colSum[static_cast<size_t>(x + 1)];
            if (sum9 < 9.0 * level * (1 - rel)) {
                mark(x, y);
            }
        }
    }

    {
        std::uint32_t count = 0;
        for (size_t w = 0; w < marked.size(); ++w) {
            before[w] = count;
            count += static_cast<std::uint32_t>(std::popcount(marked[w]));
        }
        labelOf.assign(count, kPending);
    }

    // Group candidate pixels (8-connected).
    std::vector<Component> comps;
    std::vector<BlobPixel> stack;
    // The candidates in scan order, read off the bit table (si: place in the list).
    size_t si = 0;
    for (size_t w = 0; w < marked.size(); ++w) {
        for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1, ++si) {
            const int x = bx0 + static_cast<int>((w % wordsPerRow) * 64) + std::countr_zero(bits);
            const int y = by0 + static_cast<int>(w / wordsPerRow);
            if (labelOf[si] != kPending || comps.size() + 1 >= kPending) {
                continue;
            }
            Component c;
            c.label = static_cast<int>(comps.size()) + 1;
            labelOf[si] = static_cast<std::uint16_t>(c.label);
            stack.push_back({x, y});
            while (!stack.empty()) {
                const BlobPixel q = stack.back();
                stack.pop_back();
                c.add(q.x, q.y);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = q.x + dx, ny = q.y + dy;
                        if (nx < bx0 || ny < by0 || nx > bx1 || ny > by1) {
                            continue;
                        }
                        std::uint16_t* lab = labelAt(nx, ny);
                        if (!lab || *lab != kPending) {
                            continue;
                        }
                        *lab = static_cast<std::uint16_t>(c.label);
                        stack.push_back({nx, ny});
                    }
                }
            }
            comps.push_back(std::move(c));
        }
    }
    result.candidates = static_cast<int>(comps.size());

    const training::GrayView view{image.pixels, image.width, image.height};
    // The plate's extent per row, for the many inside-tests of the judging below.
    std::vector<int> spanFirst(static_cast<size_t>(H), 1), spanLast(static_cast<size_t>(H), 0);
    for (int y = 0; y < H; ++y) {
        int first = 0, last = -1;
        if (plate.rowSpan(y, W, first, last)) {
            spanFirst[static_cast<size_t>(y)] = first;
            spanLast[static_cast<size_t>(y)] = last;
        }
    }
    const int side = training::SampleSide(p.bs);
    const int minSize = std::max(3, static_cast<int>(R.nLo / 4));

    // Optical density of a blob: ln(background / level) summed over its pixels, the
    // level taken as at least 1 (the darkest a pile can read). The background varies
    // slowly, so its level at the centroid serves the whole blob.
    std::array<double, 256> logLevel{};
    for (int v = 0; v < 256; ++v) {
        logLevel[static_cast<size_t>(v)] = std::log(std::max(1, v));
    }
    const auto density = [&](const Component& c) {
        const double logBg = std::log(std::max(1.0, bgAt(static_cast<int>(std::lround(c.cx())),
                                                         static_cast<int>(std::lround(c.cy())))));
        double sum = 0;
        for (const auto& q : c.pixels) {
            sum += std::max(0.0, logBg - logLevel[image.row(q.y)[q.x]]);
        }
        return sum;
    };

    struct Judged {
        size_t comp;
        training::SampleMeasure m;
        bool single = false;
        double density = 0;
    };
    std::vector<Judged> judged;
    std::vector<int> singleSizes;
    std::vector<double> singleDensities;
    for (size_t ci = 0; ci < comps.size(); ++ci) {
        const Component& c = comps[ci];
        if (static_cast<int>(c.pixels.size()) < minSize) {
            continue;
        }
        const double cx = c.cx(), cy = c.cy();
        if (!plate.contains(cx, cy)) {
            continue;
        }
        const int self = c.label;
        // Other animals and the plate's surroundings reaching into the box are replaced
        // by the background, so the box shows this candidate alone, as a click would.
        const auto blank = [&](int px, int py, int v) {
            const bool inBox = px >= bx0 && py >= by0 && px <= bx1 && py <= by1;
            const std::uint16_t* found = inBox ? labelAt(px, py) : nullptr;
            const int lab = found ? *found : 0;
            const bool onPlate = py >= 0 && py < H && px >= spanFirst[static_cast<size_t>(py)] &&
                                 px <= spanLast[static_cast<size_t>(py)];
            if ((lab > 0 && lab != self) || !onPlate) {
                return static_cast<int>(util::RoundHalfEven(bgAt(px, py)));
            }
            return v;
        };
        Judged j{ci, training::MeasureSample(view, std::round(cx), std::round(cy), side, blank)};
        const auto& m = j.m;
        const bool countOk = m.darkCount >= R.nLo && m.darkCount <= R.nHi;
        // Below the trained darkness range, a candidate still counts when its own pixels
        // (each darker than the background by the lowest trained threshold) are as many
        // as the fewest dark pixels of a trained worm: a whole animal that is paler, as
        // dead ones are once they lose their turgor, not a speck or agar noise that just
        // crosses the threshold at a few pixels. The box's figure (3 x mean deviation
        // over mean) falls with the animal's paleness, and judging it alone turned such
        // animals away although their size, length and contrast fit.
        const bool wholeAnimal = static_cast<double>(c.pixels.size()) >= R.nLo;
        const bool relOk = (m.relThreshold >= R.rLo || wholeAnimal) && m.relThreshold <= R.rHi;
        const bool contrastOk = m.contrast >= R.cLo;
        bool shapeOk;
        if (p.roundOrganisms) {
            const unsigned diff = static_cast<unsigned>(
                ShapeCode(c.pixels, c.minX, c.minY, c.maxX, c.maxY) ^ p.referenceShape);
            shapeOk = Elongation(c.pixels, cx, cy) <= 2.0 && PopCount16(diff) <= 5;
        } else {
            shapeOk = m.length >= R.lLo && m.length <= R.lHi;
        }
        j.single = m.hasDark() && countOk && relOk && contrastOk && shapeOk;
        j.density = density(c);
        if (j.single) {
            singleSizes.push_back(static_cast<int>(c.pixels.size()));
            singleDensities.push_back(j.density);
        }
        judged.push_back(std::move(j));
    }

    // The typical single animal of this frame sets how many animals a clump holds.
    double typical = 0;
    if (singleSizes.size() >= 3) {
        std::nth_element(singleSizes.begin(), singleSizes.begin() + singleSizes.size() / 2,
                         singleSizes.end());
        typical = singleSizes[singleSizes.size() / 2];
    } else {
        typical = 1.3 * (p.pl + p.ph) / 2.0; // candidate areas run a little above n
    }
    // The typical single animal's density sets how many animals a clump holds; with too
    // few single animals to measure it, the area stands in.
    double typicalDensity = 0;
    if (singleDensities.size() >= 3) {
        std::nth_element(singleDensities.begin(),
                         singleDensities.begin() + singleDensities.size() / 2,
                         singleDensities.end());
        typicalDensity = singleDensities[singleDensities.size() / 2];
    }
    const auto animalsIn = [&](const Judged& j, double size) {
        const double ratio = typicalDensity > 0 ? j.density / typicalDensity
                             : typical > 0      ? size / typical
                                                : 1.0;
        return std::max(1, static_cast<int>(util::RoundHalfEven(ratio)));
    };
    const auto keepClump = [&](const Component& c, int parts, int animals) {
        if (animals >= 2) {
            result.clumps.push_back(
                {c.cx(), c.cy(), static_cast<int>(c.pixels.size()), parts, animals});
        }
    };

    for (const auto& j : judged) {
        const Component& c = comps[j.comp];
        const auto& m = j.m;
        const double size = static_cast<double>(c.pixels.size());
        // A "single" far larger than this frame's typical animal is two lying together
        // whose joint measurement happens to fit the trained ranges.
        const bool oversized = j.single && typical > 0 && size >= 1.7 * typical;
        if (j.single && !oversized) {
            const double score = m.contrast / std::max(1.0, R.cLo) + 1.0;
            // One animal by its size and shape, whatever its darkness says: a large dark
            // animal reads as dark as two small pale ones.
            result.detections.push_back(MakeDetection(c.pixels, bgModel, score));
            continue;
        }
        // A clump: large, dark and contrasted like animals, too big for one.
        if (typical <= 0 || size < 1.6 * typical || m.contrast < R.cLo) {
            continue;
        }
        // Animals lying together stay compact; a long thin thing (a fibre, a scratch) as
        // large as several animals reaches much further.
        const double extent = std::hypot(c.maxX - c.minX + 1, c.maxY - c.minY + 1);
        const auto compact = [&](int animals) {
            return extent <= 1.2 * R.lHi * std::sqrt(static_cast<double>(animals));
        };
        const int held = animalsIn(j, size);
        // Only a clump measured like one animal is split into detections: a pile so dense
        // that its box shows no single dark body is counted, never tracked.
        const int k = std::clamp(static_cast<int>(util::RoundHalfEven(size / typical)), 2, 30);
        if (!m.hasDark() || m.relThreshold < R.rLo || !compact(k)) {
            if (compact(held)) {
                keepClump(c, 0, held);
            }
            continue;
        }
        const auto parts = SplitPixels(c.pixels, k, (p.ll + p.lh) / 2);
        for (const auto& part : parts) {
            result.detections.push_back(
                MakeDetection(part, bgModel, 0.5 * m.contrast / std::max(1.0, R.cLo)));
        }
        keepClump(c, static_cast<int>(parts.size()), std::max(2, held));
    }
    return result;
}

} // namespace nd::detect
