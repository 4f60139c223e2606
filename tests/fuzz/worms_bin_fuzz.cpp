// xy_worms.bin in every version (the version is the file's first byte), as the
// reprocessing tracker and the export read it, and block by block as the live tracker
// reads a file that is still growing (always as version 2).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tracking/detection_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd::tracking;
    const auto bytes = nd::fuzz::AsText(data, size);

    if (auto file = ParseWormsFile(bytes, kWormsFile)) {
        for (const FrameBlock& block : file->blocks)
            (void)UsableDetections(block);
    }
    (void)ParseWormsFile(bytes, kWormsFile, false);

    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto block = ParseFrameBlock(bytes, offset, 2, kWormsFile);
        if (!block || !*block)
            break;
        (void)UsableDetections(**block);
        const std::size_t next = offset + 6 + 14 * static_cast<std::size_t>((*block)->count) + 6;
        if (next <= offset)
            break;
        offset = next;
    }
    return 0;
}
