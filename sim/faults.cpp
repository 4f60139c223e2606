#include "faults.h"

#include <charconv>

namespace nd::sim {

namespace {
constexpr const char* kNames[] = {"no-answer", "error", "bad-check",   "late-check",
                                  "truncated", "stall", "drop-frames", "flash"};
} // namespace

const char* FaultSet::name(Fault f) {
    return kNames[static_cast<std::size_t>(f)];
}

std::string FaultSet::names() {
    std::string out;
    for (const char* n : kNames)
        out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

bool FaultSet::add(const std::string& option, std::string& error) {
    const auto at = option.find('@');
    const std::string head = option.substr(0, at);
    const auto colon = head.find(':');
    const std::string name = head.substr(0, colon);
    int every = 1;
    std::int64_t spared = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Fault::Count); ++i) {
        if (name != kNames[i])
            continue;
        const auto f = static_cast<Fault>(i);
        if (f == Fault::DropFrames)
            every = 5;
        if (f == Fault::Flash)
            every = 10;
        // A whole number of at least `least` after the mark, or a message naming the option.
        const auto count = [&](std::size_t mark, std::int64_t least, auto& value) {
            const std::string k = (mark == colon ? head : option).substr(mark + 1);
            auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), value);
            if (ec == std::errc() && p == k.data() + k.size() && value >= least)
                return true;
            error = "fault \"" + option + "\": the count after '" + (mark == colon ? ":" : "@") +
                    "' must be a whole number of " + std::to_string(least) + " or more";
            return false;
        };
        if (colon != std::string::npos && !count(colon, 1, every))
            return false;
        if (at != std::string::npos && !count(at, 0, spared))
            return false;
        every_[i] = every;
        spared_[i] = spared;
        return true;
    }
    error = "unknown fault \"" + name + "\" (known: " + names() + ")";
    return false;
}

bool FaultSet::hit(Fault f) {
    if (!enabled(f))
        return false;
    return hits(f, ++seen_[index(f)]);
}

} // namespace nd::sim
