#include "imaging/pgm.h"

#include <algorithm>
#include <cctype>
#include <fstream>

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

struct PgmHeader {
    int width = 0, height = 0;
    size_t offset = 0; // first pixel byte
    size_t pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

util::Expected<PgmHeader> ParseHeader(std::string_view data) {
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
    return PgmHeader{static_cast<int>(width), static_cast<int>(height), pos + 1};
}

util::Error Truncated(size_t have, size_t needed) {
    return util::MakeError("truncated pixel data (" + std::to_string(have) + " of " +
                           std::to_string(needed) + " bytes)");
}

} // namespace

util::Expected<GrayImage> DecodePgm(std::string_view data) {
    auto header = ParseHeader(data);
    if (!header) {
        return util::MakeError(header.error());
    }
    const size_t needed = header->pixels();
    if (data.size() - header->offset < needed) {
        return Truncated(data.size() - header->offset, needed);
    }
    GrayImage image(header->width, header->height);
    std::copy_n(data.data() + header->offset, needed, reinterpret_cast<char*>(image.pixels.data()));
    return image;
}

util::Expected<GrayImage> ReadPgm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        return util::MakeError(
            util::DescribeFileError(path, exists ? "cannot be opened" : "not found"));
    }
    // The header first, then the pixels straight into the picture: a frame is held once.
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    auto header = ParseHeader(head);
    if (!header) {
        return util::MakeError(util::DescribeFileError(path, header.error()));
    }
    GrayImage image(header->width, header->height);
    const size_t needed = header->pixels();
    const size_t inHead = std::min(needed, head.size() - header->offset);
    std::copy_n(head.data() + header->offset, inHead, reinterpret_cast<char*>(image.pixels.data()));
    size_t have = inHead;
    if (have < needed) {
        in.read(reinterpret_cast<char*>(image.pixels.data()) + have,
                static_cast<std::streamsize>(needed - have));
        have += static_cast<size_t>(in.gcount());
    }
    if (have < needed) {
        return util::MakeError(util::DescribeFileError(path, Truncated(have, needed).message));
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
