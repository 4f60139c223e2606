// The PGM reader the detectors take their frames through.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "imaging/pgm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd;
    const auto bytes = fuzz::AsText(data, size);
    auto header = imaging::ParsePgmHeader(bytes);
    auto image = imaging::DecodePgm(bytes);
    if (image && (!header || header->pixels() != image->pixels.size()))
        __builtin_trap(); // a decoded picture must match its header

    // The detectors map the file instead of reading it.
    const auto& folder = fuzz::ScratchFolder();
    fuzz::PutFile(folder, "frame.pgm", bytes);
    if (auto mapped = imaging::MappedPgm::Open(folder / "frame.pgm")) {
        const auto view = mapped->view();
        unsigned sum = 0;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
                sum += view.at(x, y);
        (void)sum;
    }
    return 0;
}
