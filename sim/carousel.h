#pragma once
// The station carousel: a move takes a time that grows with the distance, and while it
// travels the reported position runs between the two stations.
#include <cstdint>
#include <string>

namespace nd::sim {

/// Reported position of station n: 200 x (n - 1); 0 for station 1.
inline int stationPosition(int station) {
    return 200 * (station - 1);
}

/// The position answer the instrument gives, e.g. {"position":"400"}.
inline std::string positionJson(int position) {
    return "{\"position\":\"" + std::to_string(position) + "\"}";
}

class Carousel {
public:
    explicit Carousel(int travelMsPerStation) : travelMs_(travelMsPerStation) {}

    /// Starts a move to `station` (1..8) unless it is already the target; returns
    /// whether a new move started.
    bool moveTo(int station, std::int64_t nowMs);
    /// Stops where the carousel is now; the next move starts from there.
    void stop(std::int64_t nowMs);
    int position(std::int64_t nowMs) const;
    bool moving(std::int64_t nowMs) const { return target_ > 0 && nowMs < arriveMs_; }
    /// The station whose plate the camera sees: the nearest one.
    int station(std::int64_t nowMs) const;
    int target() const { return target_; }
    int offset() const { return offset_; }
    void setOffset(int offset) { offset_ = offset; }

private:
    int travelMs_;
    int from_ = 0;   ///< position where the current move started
    int to_ = 0;     ///< position it goes to
    int target_ = 1; ///< station of the current move, 0 after a stop
    std::int64_t startMs_ = 0;
    std::int64_t arriveMs_ = 0;
    int offset_ = 100;
};

} // namespace nd::sim
