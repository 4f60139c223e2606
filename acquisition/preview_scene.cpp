#include "acquisition/preview_scene.h"

#include <cmath>

#include "acquisition/setup.h"

namespace nd::acquisition {

overlay::Layer CarouselIndicator(int counter) {
    constexpr double pi = 3.14159265358979;
    overlay::Layer layer;
    for (int b = 1; b <= 8; ++b) {
        if (b < 9 - counter) {
            continue;
        }
        const double angle = (b - 1) * 45 * pi / 180;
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
    if (in.silhouetteVisible) {
        layers.push_back(in.training);
    }
    if (in.spotsPercent > 0) {
        overlay::Layer spots;
        spots.pixels.push_back({SpotOutline(in.window, in.spotsPercent), overlay::kRed});
        layers.push_back(std::move(spots));
    }
    return layers;
}

} // namespace nd::acquisition
