#pragma once
// Binary 8-bit PGM pictures: three header lines ("P5", "width height", "255") each
// ended by a line feed, then the pixel bytes row by row. The pipeline hands frames from
// the converter to the detectors in this form.
#include <filesystem>
#include <string>
#include <string_view>

#include "imaging/gray_image.h"
#include "util/expected.h"

namespace nd::imaging {

// Parses a binary PGM ("P5"); comment lines in the header are accepted, the maximum
// value must be 1..255. Errors name the reason ("truncated pixel data", ...).
util::Expected<GrayImage> DecodePgm(std::string_view data);
util::Expected<GrayImage> ReadPgm(const std::filesystem::path& path);

std::string EncodePgm(const GrayImage& image);
// Written whole under a temporary name, then renamed over the target.
util::Status WritePgm(const std::filesystem::path& path, const GrayImage& image);

} // namespace nd::imaging
