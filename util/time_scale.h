#pragma once
// How fast the instrument programs' time runs against the wall clock.
//
// The tests that record against the simulated instrument set NEMADESK_TIME_SCALE=N: every
// pause, pace and period of ruvari8-sim, linkport, chronist and nemacli then lasts N times
// less, so a run of minutes takes seconds while the programs still keep time with each
// other (a frame per second of their time, a carousel's travel, a lapse of 0.2 minutes).
// Unset, or anything but a number from 1 to 100, it is 1: real time. It is header only
// because linkport shares no library with the rest.
//
// What is not the programs' own time stays real: the gaps between the bytes of a serial
// command, and the limits on another program's answer (a receive limit, an HTTP time-out,
// the wait for linkport's answer file) with the faults made to outlast them (a stall). The
// work behind an answer (a process start, a picture made and sent) is not sped up, and a
// loaded machine must not run such a limit out. A limit that is a share of a period (a
// frame's fetch within its second) keeps to the period, so frames stay on time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace nd::util {

inline double ReadTimeScale(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 1.0 && value <= 100.0)) {
        return 1.0;
    }
    return value;
}

inline double TimeScale() {
    static const double scale = ReadTimeScale(std::getenv("NEMADESK_TIME_SCALE"));
    return scale;
}

// The real milliseconds that `ms` of the programs' time take; a wait that was not zero
// stays at least one millisecond.
inline std::int64_t RealMs(std::int64_t ms) {
    const double scale = TimeScale();
    if (scale == 1.0 || ms <= 0) {
        return ms;
    }
    return std::max<std::int64_t>(1, std::llround(static_cast<double>(ms) / scale));
}

// The programs' time in milliseconds: the steady clock, sped up by the scale.
inline std::int64_t ScaledSteadyMs() {
    using namespace std::chrono;
    const auto real = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const double scale = TimeScale();
    return scale == 1.0 ? real : std::llround(static_cast<double>(real) * scale);
}

} // namespace nd::util
