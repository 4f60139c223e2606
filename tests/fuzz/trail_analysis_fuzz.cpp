// worm_trails.csv through the whole trail analysis, with turning and chemotaxis on so
// every per-row measure is computed.
#include <cstddef>
#include <cstdint>

#include "analysis/trail_analysis.h"
#include "fuzz_support.h"

// Runs one analysis pass per input over a freshly emptied scratch folder and ignores the returned
// status, so a refused file counts as a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd;
    const auto& folder = fuzz::ScratchFolder();
    // PutFile replaces only the file it names; anything else left by an earlier input would still
    // be there.
    fuzz::ClearFolder(folder);
    fuzz::PutFile(folder, "worm_trails.csv", fuzz::AsText(data, size));

    analysis::AnalysisSettings s;
    s.AcquisitionPath = folder.string();
    s.ProgramPath = folder.string();
    s.BinMinutes = 1;
    s.PlateSizeMm = 35;
    // Needs PlateSizeMm set above: an area 770 pixels wide over 35 mm gives 22 pixels per mm.
    s.PxPerMmX = (s.AreaX2 - s.AreaX1) / s.PlateSizeMm;
    s.PxPerMmY = (s.AreaY2 - s.AreaY1) / s.PlateSizeMm;
    s.TurningEnabled = true;
    s.ChemotaxisEnabled = true;
    s.SpotDiameterPct = 20;
    s.ReportName = "report";
    analysis::TrailAnalysis result;
    (void)analysis::AnalyzeTrails(s, result);
    return 0;
}
