// The device link's reading of a position answer: the serial channel's answer line and
// the body of the camera's station request, for every station.
//
// Input: byte 0 chooses the form (even: serial, odd: network); the rest is the answer.
#include <cstddef>
#include <cstdint>

#include "device/answers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd::device;
    if (size < 1)
        return 0;
    const PositionForm form = data[0] % 2 == 0 ? PositionForm::Serial : PositionForm::Network;
    const auto answer = nd::fuzz::AsText(data + 1, size - 1);
    const int value = DecodePosition(answer, form);
    for (int station = 0; station <= 9; ++station) {
        const int result = PositionResult(answer, form, station);
        // Arrival is the one result that differs from the decoded value.
        if (result != value && result != 10000)
            __builtin_trap();
    }
    return 0;
}
