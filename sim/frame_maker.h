#pragma once
// Renders frame n of station s: keeps one simulated plate per station and one renderer
// per frame size, and yields the JPEG with its ground-truth block. Used by the recorder
// and by the live instrument.
#include "geometry.h"
#include "plate.h"
#include "plate_config.h"
#include "renderer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::sim {

struct FrameRequest {
    int station = 1;       ///< 1..8
    std::int64_t tick = 0; ///< plate time, ticks of 100 ms since the plate was set down
    int frameIndex = -1;   ///< written into the ground truth
    int width = 1600;
    int height = 1200;
    int cameraQuality = 16; ///< camera quality setting (lower is finer)
    Lighting light;
};

struct RenderedFrame {
    std::vector<std::uint8_t> jpeg;
    std::string truth;     ///< ground-truth lines of the frame
    std::string spotTruth; ///< the frame's line of animals in each chemotaxis spot
    int animals = 0;
};

class FrameMaker {
public:
    FrameMaker(const PlateSet& plates, std::uint64_t seed);

    /// Renders into `out`, whose buffers are reused from frame to frame.
    util::Status make(const FrameRequest& request, RenderedFrame& out);
    /// The animals of a station at a time, as rendered.
    std::vector<WormPose> poses(int station, std::int64_t tick);
    const PlateSet& plates() const { return plates_; }

private:
    Plate& plate(int station);
    PlateSet plates_;
    std::uint64_t seed_;
    std::array<std::unique_ptr<Plate>, kStationCount> live_;
    std::map<std::pair<int, int>, std::unique_ptr<Renderer>> renderers_;
    Frame frame_;
};

} // namespace nd::sim
