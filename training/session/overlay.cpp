/*
 * Joins drawing layers kind by kind and builds squares from their centre.
 */
#include "training/session/overlay.h"

namespace nd::overlay {

void Layer::append(const Layer& other) {
    pixels.insert(pixels.end(), other.pixels.begin(), other.pixels.end());
    lines.insert(lines.end(), other.lines.begin(), other.lines.end());
    rects.insert(rects.end(), other.rects.begin(), other.rects.end());
    ellipses.insert(ellipses.end(), other.ellipses.begin(), other.ellipses.end());
    texts.insert(texts.end(), other.texts.begin(), other.texts.end());
}

// Rect wants a corner, so half the side is subtracted: centre 100 and side 35 give x 82.5.
Rect CentredSquare(double cx, double cy, double side, Rgb colour) {
    return Rect{cx - side / 2, cy - side / 2, side, side, colour};
}

} // namespace nd::overlay
