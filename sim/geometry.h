#pragma once
// Where the plate lies in a frame. The detector's default plate window spans 835 x 820
// pixels of the 1600 x 1200 frame for a 35 mm plate area, so the simulated plate is
// centred on that window at the same scale (about 24 px per mm); smaller frame sizes
// shrink everything in proportion.
#include <string>

namespace nd::sim {

struct FrameGeometry {
    int width = 1600;
    int height = 1200;
    double centreX = 752.5; ///< plate centre, frame pixels
    double centreY = 625.0;
    double pxPerMm = 835.0 / 35.0;

    static FrameGeometry forSize(int width, int height) {
        const double s = width / 1600.0;
        return FrameGeometry{width, height, 752.5 * s, 625.0 * height / 1200.0, 835.0 / 35.0 * s};
    }
    double toPxX(double xMm) const { return centreX + xMm * pxPerMm; }
    double toPxY(double yMm) const { return centreY + yMm * pxPerMm; }
};

/// Reads "1600x1200" or "1024x768" (the two sizes the camera is set to); false otherwise.
inline bool parseFrameSize(const std::string& text, int& width, int& height) {
    if (text == "1600x1200") {
        width = 1600;
        height = 1200;
        return true;
    }
    if (text == "1024x768") {
        width = 1024;
        height = 768;
        return true;
    }
    return false;
}

} // namespace nd::sim
