/*
 * Turns screen state into a list of drawing layers without changing any state. ComposePreview()
 * gives no layers without a picture, only the carousel dots during a move, and otherwise the plate
 * followed by those of trails, training marks and spots that apply, in that order. LiveTrails()
 * builds a trail layer of the kind PreviewInputs carries.
 */
#include "acquisition/preview_scene.h"

#include <algorithm>
#include <cmath>

#include "acquisition/setup.h"

namespace nd::acquisition {

overlay::Layer CarouselIndicator(int counter) {
    constexpr double pi = 3.14159265358979;
    overlay::Layer layer;
    for (int b = 1; b <= 8; ++b) {
        // Dots are added from 8 downwards: counter 3 draws dots 6, 7 and 8, and 6 is the large
        // one.
        if (b < 9 - counter) {
            continue;
        }
        const double angle = (b - 1) * 45 * pi / 180;
        // Dot 1 lies at angle 0, at (860, 600), and the others follow in steps of 45 degrees, so
        // dot 3 lies at (800, 660).
        const double cx = std::cos(angle) * 60 + 800, cy = std::sin(angle) * 60 + 600;
        const double d = b == 9 - counter ? 28 : 23;
        layer.ellipses.push_back({cx - d / 2, cy - d / 2, cx + d / 2, cy + d / 2, overlay::kWhite,
                                  true, overlay::Rgb{200, 200, 200}});
    }
    return layer;
}

std::vector<overlay::Layer> ComposePreview(const PreviewInputs& in) {
    std::vector<overlay::Layer> layers;
    if (in.shown != PreviewShown::Picture) {
        return layers;
    }
    if (in.indicatorCounter >= 0) {
        // The animation is drawn over the bare picture while the carousel moves.
        layers.push_back(CarouselIndicator(in.indicatorCounter));
        return layers;
    }
    overlay::Layer plate;
    plate.ellipses.push_back(
        {in.window.xs, in.window.ys, in.window.xe, in.window.ye, overlay::kRed, false, {}});
    layers.push_back(std::move(plate));
    if (!in.trails.lines.empty()) {
        layers.push_back(in.trails);
    }
    if (in.silhouetteVisible) {
        layers.push_back(in.training);
    }
    // Both -1 and 0 give no spot layer.
    if (in.spotsPercent > 0) {
        overlay::Layer spots;
        spots.pixels.push_back({SpotOutline(in.window, in.spotsPercent), overlay::kRed});
        layers.push_back(std::move(spots));
    }
    return layers;
}

overlay::Layer LiveTrails(const tracking::LiveRecording& rec, double width) {
    overlay::Layer layer;
    if (rec.framesRead <= 0) {
        return layer;
    }
    // Slots are reused once the ring is full. With a ring of 4 slots, for example, 6 frames read
    // would put the newest in slot 1, and the walk below would visit 2, 3, 0, 1.
    const long newest = (rec.framesRead - 1) % tracking::kTrailRing;
    const int slots = static_cast<int>(std::min<long>(rec.framesRead, tracking::kTrailRing));
    for (size_t id = 0; id < rec.ring.size(); ++id) {
        const auto c = tracking::TrackColour(static_cast<int>(id));
        const overlay::Rgb colour{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                  static_cast<std::uint8_t>(c.b)};
        bool have = false;
        std::pair<int, int> last;
        for (int k = slots - 1; k >= 0; --k) {
            // Adding the ring length before the remainder keeps the index from going negative when
            // k is larger than newest.
            const auto& at = rec.ring[id][static_cast<size_t>((newest - k + tracking::kTrailRing) %
                                                              tracking::kTrailRing)];
            // Neither coordinate above 0 means the track was not placed in that frame. Clearing
            // have leaves a gap there instead of a line across it.
            if (at.first <= 0 && at.second <= 0) {
                have = false;
                continue;
            }
            if (have) {
                layer.lines.push_back({double(last.first), double(last.second), double(at.first),
                                       double(at.second), colour, width});
            }
            last = at;
            have = true;
        }
    }
    return layer;
}

} // namespace nd::acquisition
