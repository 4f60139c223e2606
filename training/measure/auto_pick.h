#pragma once
// The training's animals chosen without clicks: the plate's animal-like blobs are found on
// the preview frame and a few that span their variety are picked, so that the training
// measures them exactly as it measures clicked ones.
//
// 1. Background: a robust level (the median of the plate's pixels) per cell of 32 x 32,
//    interpolated between cell centres, so vignetting and the falling light towards the
//    rim do not matter.
// 2. Blobs: pixels of the plate ellipse whose 3 x 3 mean lies below the background by
//    more than the plate's noise allows (and by at least 4 %), grouped 8-connected.
// 3. Left out: specks (fewer pixels than an animal could have), blobs on the plate's rim
//    (touching the ellipse's edge, where the dish wall lies, or the picture's edge), blobs
//    too large for the training box, and clumps (far more pixels than the plate's typical
//    animal).
// 4. Picks: each remaining blob is measured as a click would measure it. Its figures
//    (dark-pixel count, relative threshold, length, elongation, darkness) are judged
//    against the spread of the plate's lone animals: outside the quartiles' fences on
//    any of them it is no model (two animals crossing, one with a speck at its side).
//    Up to 8 typical animals well apart from each other and with no other blob in their
//    training box are picked: the one nearest the median first, then those with the
//    fewest and the most dark pixels, the lowest and highest relative threshold and the
//    shortest and longest length, then each time the one that differs most from those
//    already picked. The training's ranges run from the fewest to the most of each
//    figure over the picks, so they cover the plate's small and large animals alike, as
//    an operator picking across the plate's variety does, rather than the typical ones
//    alone. When fewer than 5 are typical, the next nearest make up the number; fewer
//    than 5 in all is an error.
#include <string>
#include <vector>

#include "training/measure/sample_measure.h"
#include "util/expected.h"

namespace nd::training {

inline constexpr int kAutoPickMost = 8;
inline constexpr int kAutoPickLeast = 5;

struct AutoPickRequest {
    // The plate window in picture coordinates of 1600 x 1200, as training.dat keeps it.
    double xs = 335, xe = 1170, ys = 215, ye = 1035;
    double boxSize = 35; // bs: the side of the square a training sample measures
};

enum class BlobKind { AnimalLike, Speck, Rim, TooLarge, Clump };

// One blob of the frame, in the frame's own pixels.
struct FoundBlob {
    int pixels = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    double elongation = 1; // the ratio of the blob's long to its short axis
    double darkness = 0;   // the deepest 3 x 3 mean below the background, as a fraction of it
    BlobKind kind = BlobKind::AnimalLike;
    double centreX() const { return (minX + maxX) / 2.0; }
    double centreY() const { return (minY + maxY) / 2.0; }
};

struct PickedPoint {
    double x = 0, y = 0; // picture coordinates of 1600 x 1200, whole numbers
};

struct AutoPickResult {
    std::vector<PickedPoint> points; // the most typical first
    std::vector<FoundBlob> blobs;    // every blob of the plate, in scan order
    int count(BlobKind kind) const;  // how many blobs are of that kind
    std::string summary() const;     // "24 animal-like blobs; left out 40 specks, ..."
};

// Picks 5 to 8 animals of the frame for a training. Fails, naming the reason, when the
// frame or the window is unusable or fewer than 5 animal-like blobs can be picked.
util::Expected<AutoPickResult> AutoPick(const GrayView& frame, const AutoPickRequest& request);

} // namespace nd::training
