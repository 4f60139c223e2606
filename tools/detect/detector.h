#pragma once
// Finds worms in one gray frame.
//
// 1. Local background: a robust level per 32 x 32 cell (upper median of a sparse
//    histogram), interpolated between cell centres, so uneven lighting and vignetting do
//    not matter and still animals stay visible (nothing is subtracted between frames).
// 2. Candidates: pixels inside the plate ellipse whose 3 x 3 mean is darker than the
//    background by the lowest accepted relative threshold (the mean keeps a thin body
//    whole and removes pixel noise), grouped 8-connected.
// 3. Judging: each candidate is measured exactly as the training measures a clicked worm
//    (neighbouring candidates blanked out of its box) and kept when the dark-pixel count,
//    relative threshold, length and contrast lie within their trained ranges widened by
//    the tolerances (percent). A paler candidate (relative threshold below its range)
//    counts when its own pixels reach the trained dark-pixel count: dead animals are
//    paler than crawling ones, specks and noise are a few pixels. Round organisms are
//    judged by roundness instead of length.
// 4. Touching animals: a candidate much larger than the frame's typical single animal
//    (the median accepted one), dark and contrasted like one and compact enough, is
//    counted as several and split along straight body segments.
// 5. Clumps, for counting animals where they pile up: every blob that holds more than one
//    animal is also reported with the number it holds, estimated from its darkness: the
//    sum over its pixels of the optical density ln(background / level) against the
//    frame's typical single animal's sum. Bodies lying across one another add their
//    densities where their area does not: a pile of 28 on a simulated assay plate
//    covers the area of about 8 animals. Piles too large or too dense to be measured
//    like one animal are kept this way only, never as detections.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/gray_image.h"

namespace nd::detect {

struct DetectorParams {
    double xs = 335, xe = 1170, ys = 215, ye = 1035; // plate window
    double bs = 35;                                  // box size
    double pl = 26, ph = 76, pt = 20;                // dark-pixel count and tolerance (%)
    double tl = 6.8, th = 9.5, tt = 20;              // relative threshold (%) and tolerance
    double ll = 16, lh = 25, lt = 20;                // length and tolerance (%)
    double al = 10, at = 50;                         // least contrast and tolerance (%)
    double mt = 31.25, mm = 35;                      // not used by the detector itself
    bool roundOrganisms = false;                     // judge roundness, not length
    std::uint16_t referenceShape = 28662;            // shape code of a round organism
};

struct Detection {
    double x = 0, y = 0; // centroid
    int size = 0;        // pixels
    int lengthX = 0, lengthY = 0;
    std::uint16_t shape = 0;
    std::uint8_t background = 0;
    double score = 0; // how sure: higher is surer
};

// A blob holding more than one animal (see 5. above).
struct Clump {
    double x = 0, y = 0; // centroid
    int size = 0;        // pixels
    int parts = 0;       // detections it was split into (0: kept out of the detections)
    int animals = 0;     // animals it holds, at least 2
};

struct DetectionResult {
    std::vector<Detection> detections; // in scan order
    int candidates = 0;                // components looked at
    std::vector<Clump> clumps;         // in scan order
};

DetectionResult DetectWorms(const imaging::GrayView& image, const DetectorParams& params);

// 4 x 4 occupancy grid of a blob's bounding box, row by row from the top: bit 15 would be
// the top-left cell, bit 0 is the bottom-right one; a cell is set when the blob covers at
// least half of it or holds at least 3/5 of the pixels of the fullest cell. The detection files
// hold 0..32767 in a two-byte field, so the top-left cell is left out of the code (bit 15 is always
// clear); a disc gives 0x6FF6 = 28662.
struct BlobPixel {
    int x, y;
};
std::uint16_t ShapeCode(const std::vector<BlobPixel>& pixels, int minX, int minY, int maxX,
                        int maxY);

// Background level per pixel: a robust level per cell (from plate pixels only when a
// plate is given), interpolated between cell centres.
struct PlateWindow {
    double xs, xe, ys, ye;
};
class BackgroundModel {
public:
    BackgroundModel(const imaging::GrayView& image, const PlateWindow* plate, int cell = 32);
    double at(int x, int y) const;

private:
    int cell_, cols_, rows_;
    std::vector<float> level_;
};

} // namespace nd::detect
