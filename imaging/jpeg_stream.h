#pragma once
// JPEG straight to a PGM file, row group by row group, for the decoder's own scales
// (1, 2, 4, 8): a full frame is never held in memory, which keeps a one-frame converter
// run as light as the reference decoder's. The file is written under a temporary name
// and renamed when complete; a damaged or truncated JPEG leaves nothing behind.
#include <filesystem>
#include <string_view>

#include "util/expected.h"

namespace nd::imaging {

bool IsNativeScale(int scaleDenominator);

// input is read in small pieces as it is decoded. Decode errors are reported as
// "<input>: <reason>", file errors name the file concerned.
util::Status DecodeJpegToPgmFile(const std::filesystem::path& input, int scaleDenominator,
                                 const std::filesystem::path& output);

} // namespace nd::imaging
