#pragma once
// What the tracker, the live figures of a recording and the trail analysis of its report
// share about a track: the largest track ID and the movement rule that turns positions
// into distance and speed. Header only, so the analysis uses it without the tracker.
//
// The movement state is any struct with the fields PosX, PosY (smoothed position, PosX 0
// = not placed), AnchorX, AnchorY, StepAverage, NetDisplacement, PreviousNet, NetRate.
#include <cmath>

#include "util/numbers.h"

namespace nd::tracking {

inline constexpr int kMaxTrackId = 32000;

namespace motility {

// Memories of the running averages, and their complements as evaluated in double
// precision (1 - 0.8 is not exactly 0.2).
inline constexpr double kStepMemory = 0.8;
inline constexpr double kStepWeight = 1.0 - kStepMemory;
inline constexpr double kNetMemory = 0.95;
inline constexpr double kNetWeight = 1.0 - kNetMemory;
// A track counts as moving when its net displacement grows faster than this ...
inline constexpr double kMovingNetRate = 0.05;
// ... or its steps average more than this many pixels, and it is this far from its anchor.
inline constexpr double kMovingStepPx = 3.5;
inline constexpr double kAnchorDistancePx = 8.75;
// Tracks with at least this many steps are counted in the figures.
inline constexpr int kCountedSteps = 10;
// The particle count is the mean detections per frame, rounded after adding an offset.
// The two differ on purpose and are kept as the instrument has always shown and
// reported them: the live label rounds S/F + 0.2, the report's block rounds + 0.25.
inline constexpr double kLiveParticleOffset = 0.2;
inline constexpr double kReportParticleOffset = 0.25;

// Whether a placed track's move to (x, y) counts as movement: its net displacement grows
// or its steps are long, and it has left its anchor.
template <class State> bool IsMoving(const State& t, int x, int y) {
    const double ax = t.AnchorX - x, ay = t.AnchorY - y;
    const double dAnchor = std::sqrt(ax * ax + ay * ay);
    return (t.NetRate > kMovingNetRate || t.StepAverage > kMovingStepPx) &&
           dAnchor > kAnchorDistancePx;
}

// The distance in millimetres a placed track covers when it moves to (x, y): half the
// way from its smoothed position, counted only while it is moving.
template <class State>
double StepMm(const State& t, int x, int y, double pxPerMmX, double pxPerMmY) {
    if (IsMoving(t, x, y)) {
        const double midX = 0.5 * t.PosX + 0.5 * x;
        const double midY = 0.5 * t.PosY + 0.5 * y;
        const double my = (midY - t.PosY) / pxPerMmY;
        const double mx = (midX - t.PosX) / pxPerMmX;
        return std::sqrt(my * my + mx * mx);
    }
    return 0;
}

// The position update of a placed track (PosX != 0): the step average and the smoothed
// position move half way to (x, y).
template <class State> void SmoothPosition(State& t, int x, int y) {
    const double dx = x - t.PosX, dy = y - t.PosY;
    const double stepPx = std::sqrt(dx * dx + dy * dy);
    t.StepAverage = kStepMemory * t.StepAverage + kStepWeight * stepPx;
    t.PosX = static_cast<int>(util::RoundHalfEven(0.5 * t.PosX + 0.5 * x));
    t.PosY = static_cast<int>(util::RoundHalfEven(0.5 * t.PosY + 0.5 * y));
}

// The net-displacement update: distance from the anchor, averaged, and its rate.
template <class State> void UpdateNetDisplacement(State& t, int x, int y) {
    t.PreviousNet = t.NetDisplacement;
    const double dx = x - t.AnchorX, dy = y - t.AnchorY;
    const double dA = std::sqrt(dx * dx + dy * dy);
    t.NetDisplacement = kNetMemory * t.NetDisplacement + kNetWeight * dA;
    t.NetRate = kStepWeight * (t.NetDisplacement - t.PreviousNet) + kStepMemory * t.NetRate;
}

} // namespace motility
} // namespace nd::tracking
