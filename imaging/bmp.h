#pragma once
// Uncompressed BMP pictures for the pictures the workbench shows (stacks, activity
// blocks): 8-bit with a gray palette, or 24-bit colour.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/gray_image.h"
#include "util/expected.h"

namespace nd::imaging {

std::string EncodeBmpGray(const GrayImage& image);
// rgb holds width * height * 3 bytes, row by row, red first.
std::string EncodeBmpRgb(int width, int height, const std::vector<std::uint8_t>& rgb);

util::Status WriteBmpGray(const std::filesystem::path& path, const GrayImage& image);
util::Status WriteBmpRgb(const std::filesystem::path& path, int width, int height,
                         const std::vector<std::uint8_t>& rgb);

} // namespace nd::imaging
