#pragma once
// The plate region the batch screen starts from: the keys xs, xe, ys, ye of the
// acquisition's training.dat, else of the installation folder's.
#include <optional>
#include <string>

#include "batch/verification.h"
#include "util/expected.h"

namespace nd::batch {

struct RegionTexts {
    std::string x1 = "335", x2 = "1170", y1 = "215", y2 = "1035";
};

// Reads the region of <acquisition>/training.dat, else <installFolder>/training.dat;
// the defaults when neither exists. Each line is split at its first space into key and
// value; spaces leave the key and "," becomes "." in the value. Keys the file lacks keep
// the texts given. A file that exists but cannot be read is an error.
util::Expected<RegionTexts> ReadRegionTexts(const std::string& acquisitionFolder,
                                            const std::string& installFolder,
                                            RegionTexts texts = {});

// The region from the four box texts, each read by its leading number.
PlateRegion RegionFromTexts(const RegionTexts& texts);

} // namespace nd::batch
