#pragma once
// Draws a plate the way the instrument's camera sees it: a bright infrared back-light
// with vignetting, the dark rim of the dish, faint agar texture and debris, the animals
// as dark, slightly blurred bodies, and sensor noise.
#include "geometry.h"
#include "plate.h"

#include <cstdint>
#include <vector>

namespace nd::sim {

struct Lighting {
    double level = 5.0;          ///< infrared light level 0..16 (serial value / 15)
    bool blue = false;           ///< blue stimulus light on
    bool lensCorrection = false; ///< camera lens correction: flattens the vignetting
    bool flash = false;          ///< overexposed frame (fault injection)
    bool operator==(const Lighting&) const = default;
};

/// An 8-bit frame: the luma plane and, for the JPEG, quarter-size chroma planes.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb; ///< (width+1)/2 x (height+1)/2
    std::vector<std::uint8_t> cr;
};

class Renderer {
public:
    explicit Renderer(FrameGeometry geometry, std::uint64_t seed = 1);

    const FrameGeometry& geometry() const { return geometry_; }

    /// Renders the poses over the station's background. `noiseSeed` picks the sensor
    /// noise, so the same arguments give the same frame.
    void render(const std::vector<WormPose>& poses, int station, const Lighting& light,
                std::uint64_t noiseSeed, Frame& out);

private:
    void buildBackground(int station, const Lighting& light);
    void drawWorm(const WormPose& pose, Frame& out) const;

    FrameGeometry geometry_;
    std::uint64_t seed_;
    std::vector<std::uint8_t> background_;
    int backgroundStation_ = -1;
    Lighting backgroundLight_;
    std::vector<std::int8_t> noise_;
};

} // namespace nd::sim
