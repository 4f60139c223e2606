// xy_image.bin, the background samples per frame, as the export and the bad-frame
// filter read it.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tracking/detection_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd::tracking;
    if (auto file = ParseSamplesFile(nd::fuzz::AsText(data, size), kImageFile)) {
        for (const SampleFrame& frame : file->frames) {
            if (frame.values.size() != static_cast<std::size_t>(file->sampleCount))
                __builtin_trap(); // a record must hold exactly N values
        }
    }
    return 0;
}
