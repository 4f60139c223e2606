// The installation folder's and an acquisition's small settings files: config.dat,
// ipdata.dat, rundata.dat, setup.dat and stations.dat. The input stands in for each.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "store/run_files.h"
#include "store/setup_file.h"
#include "store/stations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd;
    const auto& folder = fuzz::ScratchFolder();
    const std::string dir = folder.string();
    const auto text = fuzz::AsText(data, size);
    for (const char* name :
         {"config.dat", "ipdata.dat", "rundata.dat", "setup.dat", "stations.dat"})
        fuzz::PutFile(folder, name, text);

    (void)store::ReadLauncherConfig(dir);
    (void)store::ReadScreenConfig(dir);
    (void)store::ReadProjectName(dir);
    (void)store::ReadAddress(dir);
    (void)store::ReadRunLapse(dir);
    (void)store::LoadSetup(dir);
    for (const std::string& entry : store::LoadStations(dir)) {
        (void)store::StationNamePart(entry);
        (void)store::IsStationDisabled(entry);
    }
    return 0;
}
