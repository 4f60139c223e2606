// resmicro.txt and microact.txt as the microbeam report reads them. The input holds both
// files: resmicro.txt up to the first zero byte, microact.txt after it.
#include <cstddef>
#include <cstdint>

#include "analysis/microbeam_report.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd;
    const auto& folder = fuzz::ScratchFolder();
    const auto text = fuzz::AsText(data, size);
    const auto zero = text.find('\0');
    fuzz::PutFile(folder, "resmicro.txt", text.substr(0, zero));
    fuzz::PutFile(folder, "microact.txt",
                  zero == std::string_view::npos ? std::string_view{} : text.substr(zero + 1));

    analysis::AnalysisSettings s;
    s.AcquisitionPath = folder.string();
    s.ProgramPath = folder.string();
    s.BinMinutes = 1;
    s.ReportName = "micro";
    analysis::MicroBins bins;
    if (analysis::ComputeMicroBins(s, true, bins).ok()) {
        (void)analysis::MicrobeamReportText(s, bins, util::LocalDateTime{});
        (void)analysis::MicrobeamJointRow(s, bins);
    }
    return 0;
}
