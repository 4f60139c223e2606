#pragma once
// JPEG to 8-bit gray with libjpeg-turbo (its libjpeg interface). The gray output is the JPEG's own
// luminance channel, so it matches what the reference decoder produces byte for byte.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "imaging/gray_image.h"
#include "util/expected.h"

namespace nd::imaging {

struct JpegSize {
    int width = 0;
    int height = 0;
};

util::Expected<JpegSize> ReadJpegSize(std::string_view data);

// Decodes a JPEG to gray, reduced by 1/scaleDenominator. Denominators 1, 2, 4 and 8 use
// the decoder's own scaled decoding (sides rounded up). Any other denominator N decodes
// at the largest of those scales that divides N and averages boxes of the remaining
// factor; boxes cut by the right or bottom edge average the pixels they hold, so the
// sides are rounded up as well. A damaged or truncated file is refused, never returned
// half filled.
util::Expected<GrayImage> DecodeJpegGray(std::string_view data, int scaleDenominator = 1);

// The same picture as the bytes of a binary PGM file.
util::Expected<std::string> DecodeJpegToPgm(std::string_view data, int scaleDenominator = 1);

// The decoder underneath: decodes at 1/nativeScale (1, 2, 4 or 8) and hands over the gray
// rows a group at a time. onStart gets the output size first and may decline (false) the
// decode; headerOnly stops after it. Warnings are failures.
util::Status
DecodeScanlines(std::string_view data, int nativeScale, bool headerOnly,
                const std::function<bool(int width, int height)>& onStart,
                const std::function<void(const unsigned char* rows, int count)>& onRows);
// The same, reading the JPEG from an open file in small pieces.
util::Status
DecodeScanlines(std::FILE* file, int nativeScale,
                const std::function<bool(int width, int height)>& onStart,
                const std::function<void(const unsigned char* rows, int count)>& onRows);

// Decodes a JPEG at full size as RGB, three bytes per pixel, handing over only the rows
// that wanted(y) accepts; the other rows are skipped without colour conversion. onStart
// gets the size first and returns the last row wanted (the decode ends after it), or a
// negative number to decline. Warnings are failures.
util::Status DecodeRgbRows(std::string_view data,
                           const std::function<int(int width, int height)>& onStart,
                           const std::function<bool(int y)>& wanted,
                           const std::function<void(int y, const unsigned char* rgb)>& onRow);

} // namespace nd::imaging
