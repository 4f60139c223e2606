/*
 * Turns fault options into per-fault settings and decides which events a fault strikes. add()
 * stores an option's period and spared count in arrays indexed by the enum value, and hits() reads
 * them. hit() advances the fault's own counter and hands the new number to hits(), so both ways of
 * asking follow one rule.
 */
#include "faults.h"

#include <charconv>

namespace nd::sim {

namespace {
// Indexed by Fault value, so the order must match the enum.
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

util::Status FaultSet::add(const std::string& option) {
    // With "drop-frames:3@10", head is "drop-frames:3", every becomes 3 and spared 10, so events
    // 13, 16 and 19 are hit. A missing mark gives npos, and substr then keeps the whole text.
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
        const auto count = [&](std::size_t mark, std::int64_t least, auto& value) -> util::Status {
            const std::string k = (mark == colon ? head : option).substr(mark + 1);
            auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), value);
            if (ec == std::errc() && p == k.data() + k.size() && value >= least)
                return {};
            return util::MakeError("fault \"" + option + "\": the count after '" +
                                   (mark == colon ? ":" : "@") + "' must be a whole number of " +
                                   std::to_string(least) + " or more");
        };
        if (colon != std::string::npos) {
            if (auto counted = count(colon, 1, every); !counted)
                return counted;
        }
        if (at != std::string::npos) {
            if (auto counted = count(at, 0, spared); !counted)
                return counted;
        }
        // Stored only once both counts have parsed, so a rejected option changes nothing; naming a
        // fault again replaces its settings.
        every_[i] = every;
        spared_[i] = spared;
        return {};
    }
    return util::MakeError("unknown fault \"" + name + "\" (known: " + names() + ")");
}

bool FaultSet::hit(Fault f) {
    if (!enabled(f))
        return false;
    // Incremented first, so the first event counted is number 1.
    return hits(f, ++seen_[index(f)]);
}

} // namespace nd::sim
