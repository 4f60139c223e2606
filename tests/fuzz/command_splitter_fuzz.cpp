// The simulator's command splitter, fed the way a serial line delivers bytes: in pieces,
// with pauses between them.
//
// Input: a sequence of pieces, each a byte of pause (in 10 ms), a byte of length, then
// that many bytes of the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nd::sim::CommandSplitter splitter;
    std::int64_t now = 0;
    std::size_t fed = 0, taken = 0;
    std::size_t at = 0;
    auto drain = [&] {
        while (auto command = splitter.next(now)) {
            if (command->empty())
                __builtin_trap(); // an empty command would be answered as an unknown one
            taken += command->size();
        }
    };
    while (at + 2 <= size) {
        now += 10 * static_cast<std::int64_t>(data[at]);
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        splitter.feed(reinterpret_cast<const char*>(data + at + 2), length, now);
        fed += length;
        at += 2 + length;
        drain();
        (void)splitter.msUntilGap(now);
    }
    // Once the line is quiet long enough every byte has been taken or dropped as a blank.
    now += 10000;
    drain();
    if (!splitter.empty() || taken > fed)
        __builtin_trap();
    return 0;
}
