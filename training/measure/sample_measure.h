#pragma once
// The measurement of one worm sample, shared by the training (which turns the samples
// of 5 to 10 clicked worms into the detection ranges) and by the detector (which judges
// each candidate with the very same numbers).
//
// A square of S + 1 pixels (S = box size + 1, rounded) is sampled around the point;
// uneven lighting is flattened by the column and row maxima; the worm's dark pixels are
// those below an adaptive threshold T derived from the flattened block's mean and mean
// absolute deviation; their count, extent (length) and depth (relative threshold), and
// the box's contrast describe the worm.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::training {

// A gray picture seen from outside (no ownership), row by row.
struct GrayView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

struct SampleMeasure {
    int boxSide = 0;    // S: statistics run over S x S cells
    int x0 = 0, y0 = 0; // the sampled square's top-left pixel
    int contrast = 0;   // brightest minus darkest gray level of the square
    // False when a column or row of the square is completely black: the flattening
    // divides by those maxima, so such a sample gives no dark-pixel figures.
    bool flattened = false;
    double mean = 0;                            // of the flattened block
    double mad = 0;                             // mean absolute deviation from that mean
    int threshold = 0;                          // T: cells below it are dark
    int darkCount = 0;                          // n
    double relThreshold = 0;                    // 1 - T / mean
    double length = 0;                          // diagonal of the dark cells' extent
    int iMin = 0, iMax = 0, jMin = 0, jMax = 0; // extent of the dark cells (rows i, columns j)

    bool hasDark() const { return flattened && darkCount > 0; }
};

// S for a box size: the box size taken as a whole number, plus one, rounded.
int SampleSide(double boxSize);

// Measures the sample around (x, y). Pixels outside the picture take the value of the
// nearest edge pixel.
SampleMeasure MeasureSample(const GrayView& image, double x, double y, int side);

// The same, with every sampled gray level passed through adjust(px, py, value) first; the
// detector uses it to blank out neighbouring animals that reach into a candidate's box.
SampleMeasure MeasureSample(const GrayView& image, double x, double y, int side,
                            const std::function<int(int px, int py, int value)>& adjust);

// The ranges trained from the samples of 5 to 10 worms.
struct TrainedRanges {
    int pixMin = 0, pixMax = 0;    // dark-pixel count
    double relMin = 0, relMax = 0; // relative threshold (fraction, not percent)
    int lenMin = 0, lenMax = 0;    // length in pixels
    int contrastMin = 0;           // least contrast
    double maxTravel = 0;          // 1.25 x the longest worm
    int samplesWithDark = 0;       // how many samples gave dark pixels
};

// Aggregates per-worm results in selection order. Fails when no sample has dark pixels
// (the ranges would stay at their start values).
util::Expected<TrainedRanges> AggregateSamples(const std::vector<SampleMeasure>& samples);

// The training's field texts: whole numbers with one leading blank, the relative
// thresholds as percent in "0.0", the travel in shortest form with one leading blank.
struct TrainedTexts {
    std::string pl, ph, tl, th, ll, lh, al, mt;
};
TrainedTexts FormatTrainedRanges(const TrainedRanges& ranges);

// Whether a clicked point may be a training sample: its box of side boxSize must stay in
// the plate (the circle of the window's centre and mean radius, both rounded).
bool SampleInsidePlate(double xs, double xe, double ys, double ye, double boxSize, double x,
                       double y);

// One block of the shape descriptor: "Block[" + index + "]", then per column of the
// square of side boxSize around (x, y) (bounds rounded) one line of " " + gray level per
// row, then two empty lines. CR LF line ends.
std::string DescriptorBlock(const GrayView& image, int index, double x, double y, int boxSize);

} // namespace nd::training
