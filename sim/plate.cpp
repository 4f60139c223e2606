#include "plate.h"

#include "assay_spots.h"

#include <algorithm>
#include <cmath>

namespace nd::sim {

namespace {

constexpr double kPi = 3.141592653589793;
// Seconds per tick, 0.1. The rates below are per second, so step multiplies them by this to get
// the chance for one tick.
constexpr double kDt = 1.0 / kTicksPerSecond;
constexpr double kWaveLength = 0.7; ///< body wave length, in body lengths

// Per-second rates and durations of the crawling behaviour, close to what is seen on
// a plate without food gradients: long forward runs, occasional reversals that often end
// in an omega turn, and short pauses.
constexpr double kReversalRate = 0.03;
constexpr double kPauseRate = 0.012;
constexpr double kOmegaRate = 0.006;

// The assay: the operator pipettes the animals in a drop of this radius at the origin
// spot's centre; a gathering animal joins the pile once its centre comes this close to
// the attractant spot's centre, which makes a pile of animals touching and lying across
// one another, as they do at a point of attractant.
constexpr double kAssayDropRadiusMm = 1.2;
constexpr double kPileRadiusMm = 0.9;

// Brings an angle into -pi..pi by whole turns: 4.0 becomes about -2.28.
double wrapAngle(double a) {
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}

} // namespace

Plate::Plate(const PlateConfig& config, std::uint64_t seed, int station)
    : config_(config), seed_(seed), station_(station) {
    reset();
}

void Plate::reset() {
    tick_ = 0;
    worms_.clear();
    Rng placement(mixSeed(seed_, 0x9000u + static_cast<std::uint64_t>(station_)));
    const int total = config_.total();
    const bool assay = config_.assaySide != 0;
    if (assay) {
        origin_ = spotEllipseMm(config_.spotPct, analysis::Spot::Origin).centre;
        attractant_ = spotEllipseMm(config_.spotPct, config_.assaySide < 0 ? analysis::Spot::Left
                                                                           : analysis::Spot::Right)
                          .centre;
    }
    const int gatherers =
        static_cast<int>(std::lround(config_.gatherShare * static_cast<double>(config_.worms)));
    for (int i = 0; i < total; ++i) {
        Worm w;
        w.id = i;
        w.rng = Rng(mixSeed(seed_, (static_cast<std::uint64_t>(station_) << 32) + 7u +
                                       static_cast<std::uint64_t>(i)));
        w.kind = i < config_.worms                       ? Behaviour::Forward
                 : i < config_.worms + config_.paralysed ? Behaviour::Paralysed
                                                         : Behaviour::Dead;
        // Area-uniform start inside the plate, or a small drop at the origin for
        // chemotaxis, where the animals are placed by the experimenter.
        const double maxR = assay ? kAssayDropRadiusMm : config_.chemotaxis ? 1.5 : 15.0;
        const double r = maxR * std::sqrt(placement.uniform());
        const double a = placement.uniform(0, 2 * kPi);
        w.x = r * std::cos(a);
        w.y = r * std::sin(a);
        w.heading = placement.uniform(-kPi, kPi);
        if (assay) {
            // Put down in the origin spot; they leave it up the plate, away from the wall.
            w.x += origin_.x;
            w.y += origin_.y;
            w.heading = -kPi / 2 + 0.6 * w.heading;
            w.gatherer = i < gatherers;
        }
        w.phase = placement.uniform(0, 2 * kPi);
        w.length = config_.lengthMm *
                   placement.uniform(1 - config_.lengthSpread, 1 + config_.lengthSpread);
        w.baseSpeed = config_.speedMmS * placement.uniform(0.7, 1.3);
        w.amplitude = placement.uniform(0.55, 0.8);
        w.darkness = placement.uniform(0.42, 0.56);
        if (w.kind == Behaviour::Dead) {
            // Dead animals lose their turgor and look paler.
            w.darkness *= 0.75;
            w.amplitude = placement.uniform(0.03, 0.12);
            w.bend = placement.uniform(-1.2, 1.2);
        }
        enter(w, w.kind == Behaviour::Forward && placement.chance(0.1) ? Behaviour::Pause : w.kind);
        worms_.push_back(w);
    }
}

// The one place that sets state, timer and speed together. A stateLeft of 1e9 seconds means no
// time limit: forward runs end by chance in step, not by the timer.
void Plate::enter(Worm& w, Behaviour b) {
    w.state = b;
    w.stateTime = 0;
    switch (b) {
    case Behaviour::Forward:
        w.stateLeft = 1e9;
        w.speed = w.baseSpeed;
        break;
    case Behaviour::Reverse:
        w.stateLeft = w.rng.uniform(1.0, 4.0);
        w.speed = -0.7 * w.baseSpeed;
        break;
    case Behaviour::Omega:
        w.stateLeft = w.rng.uniform(2.0, 3.5);
        w.turnTotal = (w.rng.chance(0.5) ? 1 : -1) * w.rng.uniform(2.2, 3.1);
        w.speed = 0.5 * w.baseSpeed;
        break;
    case Behaviour::Pause:
        w.stateLeft = w.rng.uniform(2.0, 10.0);
        w.speed = 0;
        break;
    case Behaviour::Paralysed:
    case Behaviour::Dead:
        w.stateLeft = 1e9;
        w.speed = 0;
        break;
    }
}

void Plate::step(Worm& w) {
    w.stateTime += kDt;
    if (w.state == Behaviour::Dead)
        return;
    if (w.state == Behaviour::Paralysed || w.settled) {
        // Paralysed animals still move their head and bend a little, in place.
        w.phase += kDt * 0.8 * std::sin(0.35 * w.stateTime + w.id);
        return;
    }

    w.stateLeft -= kDt;
    const double r = std::hypot(w.x, w.y);
    const double outward =
        r > 1e-9 ? (std::cos(w.heading) * w.x + std::sin(w.heading) * w.y) / r : 0.0;
    const double direction = w.speed >= 0 ? outward : -outward;

    switch (w.state) {
    case Behaviour::Forward: {
        if (r > kWallRadiusMm - 0.8 && direction > 0.2 && w.rng.chance(0.15))
            enter(w, Behaviour::Reverse);
        else if (w.rng.chance(kReversalRate * kDt))
            enter(w, Behaviour::Reverse);
        else if (w.rng.chance(kPauseRate * kDt))
            enter(w, Behaviour::Pause);
        else if (w.rng.chance(kOmegaRate * kDt))
            enter(w, Behaviour::Omega);
        break;
    }
    case Behaviour::Reverse:
        if (w.stateLeft <= 0)
            enter(w, w.rng.chance(0.5) ? Behaviour::Omega : Behaviour::Forward);
        break;
    case Behaviour::Omega:
        if (w.stateLeft <= 0) {
            w.bend = 0;
            enter(w, Behaviour::Forward);
        }
        break;
    case Behaviour::Pause:
        if (w.stateLeft <= 0)
            enter(w, Behaviour::Forward);
        break;
    default:
        break;
    }

    // Heading: a slowly wandering turn rate gives gently curved runs.
    w.turnRate += -w.turnRate / 5.0 * kDt + 0.18 * std::sqrt(kDt) * w.rng.normal();
    double turn = w.turnRate;
    if (config_.chemotaxis && w.state == Behaviour::Forward) {
        const double toTarget = std::atan2(config_.targetYMm - w.y, config_.targetXMm - w.x);
        turn += 0.2 * std::sin(toTarget - w.heading);
    }
    if (w.gatherer && w.state == Behaviour::Forward) {
        // The attractant's gradient: a firm pull, so most gatherers arrive within minutes.
        const double toTarget = std::atan2(attractant_.y - w.y, attractant_.x - w.x);
        turn += 0.9 * std::sin(toTarget - w.heading);
    }
    if (r > kWallRadiusMm - 1.5 && direction > 0) {
        // Steer along the wall, away from it.
        const double inward = std::atan2(-w.y, -w.x);
        turn += 1.2 * std::sin(wrapAngle(inward - w.heading));
    }
    if (w.state == Behaviour::Omega) {
        const double total = w.stateTime + w.stateLeft;
        const double f = std::clamp(w.stateTime / total, 0.0, 1.0);
        w.bend = w.turnTotal * 1.7 * std::sin(kPi * f);
        turn = w.turnTotal / total;
    }
    if (w.state != Behaviour::Pause)
        w.heading = wrapAngle(w.heading + turn * kDt);

    // Crawling: the body wave travels back along the body at the crawling speed, so the
    // body does not slip sideways; reversing runs the wave the other way.
    double speed = w.speed;
    if (w.state == Behaviour::Forward)
        speed = w.baseSpeed * (1.0 + 0.15 * std::sin(0.7 * w.stateTime + w.id));
    w.x += speed * std::cos(w.heading) * kDt;
    w.y += speed * std::sin(w.heading) * kDt;
    w.phase += 2 * kPi * speed * kDt / (kWaveLength * w.length);
    if (config_.chemotaxis && w.state == Behaviour::Forward &&
        std::hypot(w.x - config_.targetXMm, w.y - config_.targetYMm) < 2.0 && w.rng.chance(0.02))
        enter(w, Behaviour::Pause);

    if (w.gatherer && std::hypot(w.x - attractant_.x, w.y - attractant_.y) < kPileRadiusMm) {
        // Joined the pile: it stays, bending in place, for the rest of the assay.
        w.settled = true;
        enter(w, Behaviour::Pause);
        w.stateLeft = 1e9;
    }

    // The wall itself: an animal never leaves the agar.
    const double nr = std::hypot(w.x, w.y);
    if (nr > kWallRadiusMm) {
        w.x *= kWallRadiusMm / nr;
        w.y *= kWallRadiusMm / nr;
    }
}

// Going back is costly: from tick 100 to 99 replays 99 ticks. A negative tick leaves the plate at
// tick 0.
void Plate::advanceTo(std::int64_t tick) {
    if (tick < tick_)
        reset();
    while (tick_ < tick) {
        for (auto& w : worms_)
            step(w);
        ++tick_;
    }
}

WormPose Plate::pose(const Worm& w) const {
    WormPose p;
    p.id = w.id;
    p.behaviour = w.state;
    const double segment = w.length / (kBodyPoints - 1);
    double amplitude = w.amplitude;
    if (w.state == Behaviour::Omega)
        amplitude *= 0.5;
    double x = 0, y = 0;
    p.body[0] = {0, 0};
    for (int i = 1; i < kBodyPoints; ++i) {
        const double s = (i - 0.5) / (kBodyPoints - 1);
        const double angle = w.heading + kPi +
                             amplitude * std::sin(2 * kPi * s / kWaveLength - w.phase) +
                             w.bend * (s - 0.5);
        x += segment * std::cos(angle);
        y += segment * std::sin(angle);
        p.body[static_cast<std::size_t>(i)] = {x, y};
    }
    double mx = 0, my = 0;
    for (const auto& q : p.body) {
        mx += q.x;
        my += q.y;
    }
    mx /= kBodyPoints;
    my /= kBodyPoints;
    for (auto& q : p.body) {
        q.x += w.x - mx;
        q.y += w.y - my;
    }
    p.centre = {w.x, w.y};
    p.halfWidthMm = 0.036 * w.length;
    p.darkness = w.darkness;
    const bool crawling = w.state == Behaviour::Forward || w.state == Behaviour::Reverse ||
                          w.state == Behaviour::Omega;
    p.moving = crawling;
    if (w.state == Behaviour::Forward)
        p.speedMmS = w.baseSpeed * (1.0 + 0.15 * std::sin(0.7 * w.stateTime + w.id));
    else
        p.speedMmS = crawling ? std::abs(w.speed) : 0.0;
    return p;
}

std::vector<WormPose> Plate::poses() const {
    std::vector<WormPose> out;
    out.reserve(worms_.size());
    for (const auto& w : worms_)
        out.push_back(pose(w));
    return out;
}

} // namespace nd::sim
