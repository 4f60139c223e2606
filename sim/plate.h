#pragma once
// The moving population of one plate. Positions are in millimetres from the plate
// centre (+x right, +y down). Time advances in fixed ticks of 100 ms, so the state at a
// given time depends only on the seed, never on how often it was looked at.
#include "plate_config.h"
#include "rng.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nd::sim {

constexpr int kTicksPerSecond = 10;
constexpr int kBodyPoints = 13; ///< points along the centre line, head first

/// Radius within which animals keep their centre (they turn away from the wall).
constexpr double kWallRadiusMm = 16.8;
/// Radius of the agar edge, where the rim of the plate shows.
constexpr double kRimRadiusMm = 19.0;

enum class Behaviour { Forward, Reverse, Omega, Pause, Paralysed, Dead };

struct Point {
    double x = 0;
    double y = 0;
};

/// One animal as it looks at one instant: the body centre line and its motion state.
struct WormPose {
    int id = 0;
    std::array<Point, kBodyPoints> body{}; ///< mm, head first
    Point centre;                          ///< mean of the body points, mm
    double halfWidthMm = 0.036;            ///< body half-width (blur included), mid-body
    double darkness = 0.5;                 ///< share of the light the body blocks
    bool moving = false;                   ///< crawling, reversing or turning
    double speedMmS = 0;                   ///< crawling speed at this instant
    Behaviour behaviour = Behaviour::Forward;
};

class Plate {
public:
    Plate(const PlateConfig& config, std::uint64_t seed, int station);

    /// Moves the simulation forward to `tick` (ticks since the plate was set up). Going
    /// back restarts from tick 0, which gives the same result as a fresh plate.
    void advanceTo(std::int64_t tick);
    std::int64_t tick() const { return tick_; }
    int station() const { return station_; }
    const PlateConfig& config() const { return config_; }

    std::vector<WormPose> poses() const;

private:
    struct Worm {
        int id = 0;
        Behaviour kind = Behaviour::Forward; ///< Forward for live animals
        Behaviour state = Behaviour::Forward;
        double x = 0, y = 0;   ///< centre, mm
        double heading = 0;    ///< direction of travel of the head, radians
        double turnRate = 0;   ///< slow wander of the heading, rad/s
        double phase = 0;      ///< body wave phase
        double amplitude = 0;  ///< body wave amplitude, radians
        double bend = 0;       ///< whole-body bend (omega turns, dead animals)
        double length = 1;     ///< mm
        double darkness = 0.5; ///< older, thicker animals block more light
        double baseSpeed = 0;  ///< mm/s
        double speed = 0;      ///< signed speed, mm/s (negative when reversing)
        double stateLeft = 0;  ///< seconds left in the current state
        double stateTime = 0;  ///< seconds spent in the current state
        double turnTotal = 0;  ///< heading change of the current omega turn
        bool gatherer = false; ///< assay: crawls to the attractant spot
        bool settled = false;  ///< assay: has joined the pile at the attractant
        Rng rng;
    };

    void reset();
    void step(Worm& w);
    void enter(Worm& w, Behaviour b);
    WormPose pose(const Worm& w) const;

    PlateConfig config_;
    std::uint64_t seed_;
    int station_;
    std::int64_t tick_ = 0;
    std::vector<Worm> worms_;
    Point attractant_; ///< assay: centre of the attractant spot, mm
    Point origin_;     ///< assay: centre of the origin spot, mm
};

} // namespace nd::sim
