/*
 * Turns gray or RGB pixels into a complete BMP file held in one string, and optionally writes it
 * to disk. Both encoders work out the padded row length, let the shared header builder derive
 * sizes and offsets from it, then append the rows from the last to the first. The header and the
 * rows must use the same row length, or the stored sizes would not match the data.
 */
#include "imaging/bmp.h"

#include "util/text_file.h"

namespace nd::imaging {

namespace {

// BMP numbers are little-endian; shifting out the low byte first gives that order on any host.
void Put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Header(int width, int height, int bitsPerPixel, std::uint32_t paletteBytes,
                   std::uint32_t rowBytes) {
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    // File header, info header and palette come before the pixels: 14 + 40 + 1024 = 1078 for gray,
    // 54 for colour.
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    std::string out;
    out += "BM";
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height)); // positive: rows stored bottom-up
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    Put32(out, 0); // no compression
    Put32(out, imageBytes);
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    // Four bytes per palette entry: 1024 gives 256 colours for gray, 0 for 24-bit.
    Put32(out, paletteBytes / 4);
    Put32(out, 0);
    return out;
}

} // namespace

std::string EncodeBmpGray(const GrayImage& image) {
    // Rows are padded to a multiple of four bytes: width 5 gives 8, so three zero bytes follow
    // each row.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.width) + 3u) & ~3u;
    std::string out = Header(image.width, image.height, 8, 256 * 4, rowBytes);
    for (int i = 0; i < 256; ++i) {
        const char v = static_cast<char>(i);
        out.push_back(v);
        out.push_back(v);
        out.push_back(v);
        out.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(image.row(y)), static_cast<size_t>(image.width));
        out.append(rowBytes - static_cast<std::uint32_t>(image.width), '\0');
    }
    return out;
}

std::string EncodeBmpRgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    // Padding counts bytes, not pixels: width 5 needs 15 bytes and is stored as 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3u + 3u) & ~3u;
    std::string out = Header(width, height, 24, 0, rowBytes);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* p = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(p[3 * x + 2])); // BMP stores blue first
            out.push_back(static_cast<char>(p[3 * x + 1]));
            out.push_back(static_cast<char>(p[3 * x]));
        }
        out.append(rowBytes - static_cast<std::uint32_t>(width) * 3u, '\0');
    }
    return out;
}

util::Status WriteBmpGray(const std::filesystem::path& path, const GrayImage& image) {
    return util::WriteFileAtomic(path, EncodeBmpGray(image));
}

util::Status WriteBmpRgb(const std::filesystem::path& path, int width, int height,
                         const std::vector<std::uint8_t>& rgb) {
    return util::WriteFileAtomic(path, EncodeBmpRgb(width, height, rgb));
}

} // namespace nd::imaging
