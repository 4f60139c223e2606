/*
 * Computes the carousel's place from the time passed in, with no timer or thread: a move stores
 * its ends and times, and each query interpolates between them.
 */
#include "carousel.h"

#include <cmath>
#include <cstdlib>

namespace nd::sim {

bool Carousel::moveTo(int station, std::int64_t nowMs) {
    if (station == target_)
        return false;
    // Must be read before the fields below change, as position() depends on them.
    from_ = position(nowMs);
    to_ = stationPosition(station);
    target_ = station;
    startMs_ = nowMs;
    // With 1000 ms per station, 0 to 400 takes 2000 ms.
    arriveMs_ = nowMs + static_cast<std::int64_t>(std::llround(std::abs(to_ - from_) / 200.0 *
                                                               static_cast<double>(travelMs_)));
    return true;
}

void Carousel::stop(std::int64_t nowMs) {
    const int here = position(nowMs);
    from_ = to_ = here;
    // No station is 0, so any moveTo() starts afresh.
    target_ = 0;
    startMs_ = arriveMs_ = nowMs;
}

int Carousel::position(std::int64_t nowMs) const {
    if (nowMs >= arriveMs_ || arriveMs_ == startMs_)
        return to_;
    const double f =
        static_cast<double>(nowMs - startMs_) / static_cast<double>(arriveMs_ - startMs_);
    return from_ + static_cast<int>(std::lround((to_ - from_) * f));
}

int Carousel::station(std::int64_t nowMs) const {
    // Position 290 rounds to 1 and gives station 2.
    const int s = static_cast<int>(std::lround(position(nowMs) / 200.0)) + 1;
    return s < 1 ? 1 : (s > 8 ? 8 : s);
}

} // namespace nd::sim
