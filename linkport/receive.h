// The instrument's two answer formats and the input-queue helpers.
//
// Binary frame: 4-byte length N (most significant byte first, 1..1024000), one check
// byte (XOR of the payload), then N payload bytes. Text answer: bytes up to a line feed,
// at most 255 of them. Both receives give up 6 seconds after they started.
#pragma once

#include "clock.h"
#include "serial.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace nd::linkport {

// Where a receive reports: progress to `out`, failures to `err`; `clock` measures.
// `starterGone`, when set, tells whether the program that started this one has ended:
// nobody then waits for the images of a series, which stops rather than hold the port.
struct Console {
    Clock& clock;
    std::ostream& out;
    std::ostream& err;
    std::function<bool()> starterGone = {};
};

inline constexpr std::uint32_t kMaxFrameBytes = 1024000;
inline constexpr std::size_t kMaxTextBytes = 255;
inline constexpr std::int64_t kReceiveLimitMs = 6000;

// True only when the whole payload arrived and its check byte matches; `bytes` keeps
// what arrived.
bool ReceiveData(Serial& port, std::vector<std::uint8_t>& bytes, const Console& io);
// True when a line feed arrived in time after at most 255 bytes; the line feed is not
// stored, a carriage return before it is.
bool ReceiveDataText(Serial& port, std::vector<std::uint8_t>& bytes, const Console& io);
// Discards everything waiting in the input queue.
void FlushInputBuffer(Serial& port, const Console& io);
// Discards input until the line was silent for quietMs; false once maxMs passed first.
bool WaitUntilQuiet(Serial& port, const Console& io, int quietMs, int maxMs);

} // namespace nd::linkport
