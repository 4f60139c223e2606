/*
 * Turns a square of gray levels around a point into dark-pixel figures, then folds the figures of
 * several samples into ranges and their field texts. MeasureSample works in a fixed order: copy
 * the edge-clamped square, take its row and column maxima, flatten, derive the threshold, look for
 * cells below it. An early return leaves the later figures at their defaults, and AggregateSamples
 * reads that through hasDark(). The functions share no state and write nothing to the picture.
 */
#include "training/measure/sample_measure.h"

#include <algorithm>
#include <cmath>

#include "util/numbers.h"

namespace nd::training {

namespace {

int Round(double v) {
    return static_cast<int>(util::RoundHalfEven(v));
}

} // namespace

// The fraction is cut off before the one is added, so 35 and 35.9 both give 36.
int SampleSide(double boxSize) {
    const double whole = std::trunc(boxSize);
    return Round(whole + 1);
}

SampleMeasure MeasureSample(const GrayView& image, double x, double y, int side) {
    return MeasureSample(image, x, y, side, nullptr);
}

// The picture must be at least one pixel wide and high: with a width of 0 the clamp's upper bound
// would be -1, below its lower bound. An empty adjust is allowed and leaves the gray levels as
// they are.
SampleMeasure MeasureSample(const GrayView& image, double x, double y, int side,
                            const std::function<int(int, int, int)>& adjust) {
    SampleMeasure m;
    // A side of 0 or less counts as 1, which keeps the divisions by S and S x S valid.
    const int S = std::max(1, side);
    m.boxSide = S;
    m.x0 = Round(x - S / 2.0);
    m.y0 = Round(y - S / 2.0);
    const int x1 = Round(x + S / 2.0);
    const int y1 = Round(y + S / 2.0);
    // Rounding both bounds puts them S - 1 to S + 1 apart, so the cap keeps the size at S or S +
    // 1. For S = 35, x = 100 gives 82 to 118, capped to 36 columns, while x = 101 gives 84 to 118
    // and 35 columns.
    const int cols = std::min(S, x1 - m.x0) + 1; // j = 0 .. S while within the bounds
    const int rows = std::min(S, y1 - m.y0) + 1;

    // The square, edge-clamped, as B0[i][j] (row i, column j).
    std::vector<int> raw(static_cast<size_t>(rows) * cols);
    for (int i = 0; i < rows; ++i) {
        const int py = std::clamp(m.y0 + i, 0, image.height - 1);
        for (int j = 0; j < cols; ++j) {
            const int px = std::clamp(m.x0 + j, 0, image.width - 1);
            const int v = image.pixels[static_cast<size_t>(py) * image.width + px];
            // adjust receives the unclamped position, which may be negative or beyond the picture,
            // together with the level of the nearest edge pixel.
            raw[static_cast<size_t>(i) * cols + j] = adjust ? adjust(m.x0 + j, m.y0 + i, v) : v;
        }
    }
    const auto g = [&](int i, int j) { return raw[static_cast<size_t>(i) * cols + j]; };

    std::vector<int> colMax(static_cast<size_t>(cols), 0), rowMax(static_cast<size_t>(rows), 0);
    int hi = 0, lo = 255;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const int v = g(i, j);
            colMax[static_cast<size_t>(j)] = std::max(colMax[static_cast<size_t>(j)], v);
            rowMax[static_cast<size_t>(i)] = std::max(rowMax[static_cast<size_t>(i)], v);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
    }
    // Taken from the raw levels of the whole square, and before the early returns, because
    // AggregateSamples uses the contrast even of samples without dark pixels.
    m.contrast = hi - lo;

    const int n = std::min({S, rows, cols}); // statistics over the first S x S cells
    if (n < 1) {
        return m;
    }
    double avgCol = 0, avgRow = 0;
    // The averages take in the first S maxima, yet each maximum was searched over the full square,
    // including a possible extra row or column.
    for (int k = 0; k < S; ++k) {
        avgCol += colMax[static_cast<size_t>(std::min(k, cols - 1))];
        avgRow += rowMax[static_cast<size_t>(std::min(k, rows - 1))];
    }
    avgCol /= S;
    avgRow /= S;
    for (int k = 0; k < n; ++k) {
        if (colMax[static_cast<size_t>(k)] == 0 || rowMax[static_cast<size_t>(k)] == 0) {
            return m; // a black column or row: no flattening possible
        }
    }
    m.flattened = true;

    std::vector<int> flat(static_cast<size_t>(n) * n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        // Each cell is scaled by how far its row's and column's maxima lie from the average. With
        // an average column maximum of 120, a level of 50 in a column peaking at 100 becomes 60,
        // if its row is average. Results may exceed 255, hence int cells.
        const double fr = avgRow / rowMax[static_cast<size_t>(i)];
        for (int j = 0; j < n; ++j) {
            const int b = Round(g(i, j) * fr * (avgCol / colMax[static_cast<size_t>(j)]));
            flat[static_cast<size_t>(i) * n + j] = b;
            sum += b;
        }
    }
    const double cells = static_cast<double>(S) * S;
    m.mean = sum / cells;
    double dev = 0;
    for (int b : flat) {
        dev += std::abs(m.mean - b);
    }
    m.mad = dev / cells;
    // This picks the lower of 97 % of the mean and the mean less three deviations, so an even
    // block still needs a 3 % drop. For a mean of 200, a deviation of 1 gives 194 and one of 5
    // gives 185.
    const double t = (0.03 * m.mean >= 3 * m.mad) ? 0.97 * m.mean : m.mean - 3 * m.mad;
    m.threshold = Round(t);

    m.iMin = m.jMin = 1 << 30;
    m.iMax = m.jMax = -1;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (flat[static_cast<size_t>(i) * n + j] < m.threshold) {
                ++m.darkCount;
                m.iMin = std::min(m.iMin, i);
                m.iMax = std::max(m.iMax, i);
                m.jMin = std::min(m.jMin, j);
                m.jMax = std::max(m.jMax, j);
            }
        }
    }
    // Without dark cells the search's start values would remain as the extent, so they are put
    // back to 0.
    if (m.darkCount == 0) {
        m.iMin = m.iMax = m.jMin = m.jMax = 0;
        return m;
    }
    // Uses the rounded threshold: 185 against a mean of 200 gives 0.075.
    m.relThreshold = m.mean > 0 ? 1.0 - m.threshold / m.mean : 0;
    // Measured between cell indices over all dark cells, connected or not: a single cell has
    // length 0, and an extent of 3 rows by 4 columns between the outermost cells gives 5.
    m.length = std::hypot(m.iMax - m.iMin, m.jMax - m.jMin);
    return m;
}

util::Expected<TrainedRanges> AggregateSamples(const std::vector<SampleMeasure>& samples) {
    int countMin = 9999, countMax = 0;
    double relMin = 9999, relMax = 0;
    int lenMin = 9999, lenMax = 0;
    int contrastMin = 9999;
    int withDark = 0;
    for (const auto& s : samples) {
        contrastMin = std::min(contrastMin, s.contrast);
        if (!s.hasDark()) {
            continue; // contributes nothing but its contrast
        }
        ++withDark;
        countMin = std::min(countMin, s.darkCount);
        countMax = std::max(countMax, s.darkCount);
        relMin = std::min(relMin, s.relThreshold);
        relMax = std::max(relMax, s.relThreshold);
        // The running extremes hold rounded lengths; a length is compared unrounded.
        if (s.length > lenMax) {
            // Rounding keeps the order of lengths, so the result is the longest length rounded:
            // 10.4 sets 10, then 10.6 exceeds it and sets 11.
            lenMax = Round(s.length);
        }
        if (s.length < lenMin) {
            lenMin = Round(s.length);
        }
    }
    if (withDark == 0) {
        return util::MakeError("no sample shows a dark worm: nothing to train from");
    }
    TrainedRanges r;
    r.pixMin = countMin;
    r.pixMax = countMax;
    r.relMin = relMin;
    r.relMax = relMax;
    r.lenMin = lenMin;
    r.lenMax = lenMax;
    r.contrastMin = contrastMin;
    // Based on the rounded length: 20 gives 25.
    r.maxTravel = lenMax * 1.25;
    r.samplesWithDark = withDark;
    return r;
}

TrainedTexts FormatTrainedRanges(const TrainedRanges& r) {
    TrainedTexts t;
    t.pl = util::FormatDefault(r.pixMin, '.');
    t.ph = util::FormatDefault(r.pixMax, '.');
    t.tl = util::FormatFixed(r.relMin * 100, 1, '.');
    t.th = util::FormatFixed(r.relMax * 100, 1, '.');
    t.ll = util::FormatDefault(r.lenMin, '.');
    t.lh = util::FormatDefault(r.lenMax, '.');
    t.al = util::FormatDefault(r.contrastMin, '.');
    t.mt = util::FormatDefault(r.maxTravel, '.');
    return t;
}

// The window's edges are cut to whole numbers first. For 335 to 1170 and 215 to 1035 the centre is
// (752, 625) and the radius 413.75 becomes 414, so with a box of 35 a point passes up to and
// including 396.5 from the centre.
bool SampleInsidePlate(double xs, double xe, double ys, double ye, double boxSize, double x,
                       double y) {
    xs = std::trunc(xs);
    xe = std::trunc(xe);
    ys = std::trunc(ys);
    ye = std::trunc(ye);
    const double cx = util::RoundHalfEven(xs + (xe - xs) / 2);
    const double cy = util::RoundHalfEven(ys + (ye - ys) / 2);
    const double r = util::RoundHalfEven(((xe - xs) + (ye - ys)) / 4);
    const double d = std::sqrt((cy - y) * (cy - y) + (cx - x) * (cx - x));
    return !(d + boxSize / 2 > r);
}

// Both bounds are included, so a box of 36 around x = 100 runs from 82 to 118 and writes 37 lines.
// Positions outside the picture repeat the nearest edge pixel, which keeps the block's size the
// same at the rim.
std::string DescriptorBlock(const GrayView& image, int index, double x, double y, int boxSize) {
    const int x0 = Round(x - boxSize / 2.0), x1 = Round(x + boxSize / 2.0);
    const int y0 = Round(y - boxSize / 2.0), y1 = Round(y + boxSize / 2.0);
    std::string out = "Block[" + std::to_string(index) + "]\r\n";
    for (int px = x0; px <= x1; ++px) {
        for (int py = y0; py <= y1; ++py) {
            const int cx = std::clamp(px, 0, image.width - 1);
            const int cy = std::clamp(py, 0, image.height - 1);
            out += " " + std::to_string(image.pixels[static_cast<size_t>(cy) * image.width + cx]);
        }
        out += "\r\n";
    }
    out += "\r\n\r\n";
    return out;
}

} // namespace nd::training
