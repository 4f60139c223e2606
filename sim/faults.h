#pragma once
// Named failure modes of the simulated instrument, so the error paths of the link,
// the capture and the bad-frame filter can be exercised on purpose.
#include <array>
#include <cstdint>
#include <string>

#include "util/expected.h"

namespace nd::sim {

enum class Fault {
    NoAnswer,   ///< "no-answer": the command is read and nothing is sent back
    Error,      ///< "error": the answer is "ERROR" instead
    BadCheck,   ///< "bad-check": a binary frame carries a wrong check byte
    LateCheck,  ///< "late-check": the check byte follows the length only after 50 ms
    Truncated,  ///< "truncated": a binary frame stops after half its payload
    Stall,      ///< "stall": the answer pauses 7 s (longer than the 6 s receive limit)
    DropFrames, ///< "drop-frames": a frame of a series is never sent (or, in a
                ///< recording, never written)
    Flash,      ///< "flash": an overexposed frame
    Count
};

/// The faults switched on, each hitting every K-th event it applies to (K >= 1).
/// Options read "NAME", "NAME:K" or either followed by "@S"; without K the fault hits
/// every event, except drop-frames (every 5th frame) and flash (every 10th frame). With
/// "@S" the first S events are spared and the count starts after them, so a fault can
/// strike in the middle of a session (after its connection checks) instead of at once.
class FaultSet {
public:
    /// Switches on the fault an option names; an error names the option and what is wrong.
    util::Status add(const std::string& option);
    bool enabled(Fault f) const { return every_[index(f)] > 0; }
    int every(Fault f) const { return every_[index(f)]; }
    /// Counts one event for the fault; true when this event is hit. Thread-compatible
    /// only: callers serialise.
    bool hit(Fault f);
    /// True when the `n`-th event (counted from 1) is hit, without counting.
    bool hits(Fault f, std::int64_t n) const {
        const std::int64_t after = n - spared_[index(f)];
        return enabled(f) && after > 0 && after % every_[index(f)] == 0;
    }
    static const char* name(Fault f);
    static std::string names();

private:
    static std::size_t index(Fault f) { return static_cast<std::size_t>(f); }
    std::array<int, static_cast<std::size_t>(Fault::Count)> every_{};
    std::array<std::int64_t, static_cast<std::size_t>(Fault::Count)> spared_{};
    std::array<std::int64_t, static_cast<std::size_t>(Fault::Count)> seen_{};
};

} // namespace nd::sim
