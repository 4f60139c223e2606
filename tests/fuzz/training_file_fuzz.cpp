// training.dat as both screens read it, and the detector's option text built from it.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "training/detection_params.h"
#include "util/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd;
    const auto& folder = fuzz::ScratchFolder();
    fuzz::PutFile(folder, training::kTrainingFile, fuzz::AsText(data, size));

    training::DetectionParams params = training::InitialFieldTexts();
    (void)training::LoadDetectionParams(folder.string(), params);
    for (int key = 0; key < training::kWorkbenchKeys; ++key)
        (void)params.number(key);
    // What the screens write back must read back the same.
    const auto lines =
        util::SplitLines(training::FormatTrainingFile(params, training::kScreenKeys));
    training::DetectionParams again = training::InitialFieldTexts();
    training::ApplyTrainingLines(again, lines, training::kWorkbenchKeys);

    (void)training::DetectorArgs(folder.string());
    (void)training::ReadMaxTravel(folder.string());
    return 0;
}
