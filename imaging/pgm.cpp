#include "imaging/pgm.h"

#include <algorithm>
#include <cctype>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::imaging {

namespace {

// Reads one whitespace-separated header number, skipping "#" comments.
bool ReadHeaderNumber(std::string_view data, size_t& pos, long& value) {
    for (;;) {
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) {
            ++pos;
        }
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n') {
                ++pos;
            }
            continue;
        }
        break;
    }
    if (pos >= data.size() || !std::isdigit(static_cast<unsigned char>(data[pos]))) {
        return false;
    }
    value = 0;
    while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos]))) {
        value = value * 10 + (data[pos] - '0');
        if (value > 1000000) {
            return false;
        }
        ++pos;
    }
    return true;
}

} // namespace

util::Expected<GrayImage> DecodePgm(std::string_view data) {
    if (data.size() < 2 || data[0] != 'P' || data[1] != '5') {
        return util::MakeError("not a binary PGM picture (no P5 signature)");
    }
    size_t pos = 2;
    long width = 0, height = 0, maxval = 0;
    if (!ReadHeaderNumber(data, pos, width) || !ReadHeaderNumber(data, pos, height) ||
        !ReadHeaderNumber(data, pos, maxval)) {
        return util::MakeError("malformed PGM header");
    }
    if (width <= 0 || height <= 0) {
        return util::MakeError("PGM picture has no pixels");
    }
    if (maxval < 1 || maxval > 255) {
        return util::MakeError("PGM maximum value " + std::to_string(maxval) +
                               " is not an 8-bit picture");
    }
    // Exactly one whitespace byte separates the header from the pixels.
    if (pos >= data.size() || !std::isspace(static_cast<unsigned char>(data[pos]))) {
        return util::MakeError("malformed PGM header");
    }
    ++pos;
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (data.size() - pos < needed) {
        return util::MakeError("truncated pixel data (" + std::to_string(data.size() - pos) +
                               " of " + std::to_string(needed) + " bytes)");
    }
    GrayImage image(static_cast<int>(width), static_cast<int>(height));
    std::copy_n(data.data() + pos, needed, reinterpret_cast<char*>(image.pixels.data()));
    return image;
}

util::Expected<GrayImage> ReadPgm(const std::filesystem::path& path) {
    auto content = util::ReadFile(path);
    if (!content) {
        return util::MakeError(content.error());
    }
    auto image = DecodePgm(*content);
    if (!image) {
        return util::MakeError(util::DescribeFileError(path, image.error()));
    }
    return image;
}

std::string EncodePgm(const GrayImage& image) {
    std::string out =
        "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    return out;
}

util::Status WritePgm(const std::filesystem::path& path, const GrayImage& image) {
    return util::WriteFileAtomic(path, EncodePgm(image));
}

} // namespace nd::imaging
