#pragma once
// Commands reach the instrument as bare text with no terminator, so their ends are
// found from the known command forms: a fixed word ends where it is complete, a word
// with a number ends at the first byte that is not a digit, and anything else ends
// after a short pause on the line. Line ends typed by hand also end a command.
#include <cstdint>
#include <optional>
#include <string>

namespace nd::sim {

class CommandSplitter {
public:
    explicit CommandSplitter(int idleGapMs = 20, int partialGapMs = 1500)
        : idleGapMs_(idleGapMs), partialGapMs_(partialGapMs) {}

    void feed(const char* data, std::size_t size, std::int64_t nowMs);
    /// The next complete command, if any is complete at `nowMs`.
    std::optional<std::string> next(std::int64_t nowMs);
    /// Milliseconds until a pending partial command would be cut by the pause rule
    /// (-1 when nothing is pending).
    int msUntilGap(std::int64_t nowMs) const;
    bool empty() const { return buffer_.empty(); }

private:
    /// Length of a complete command at the front, or 0.
    std::size_t completeFront() const;
    /// Whether the buffer could still grow into a known command.
    bool couldGrow() const;
    int gapFor() const;

    std::string buffer_;
    std::int64_t lastByteMs_ = 0;
    int idleGapMs_;
    int partialGapMs_;
};

} // namespace nd::sim
