/*
 * Reads, maps and writes binary 8-bit PGM pictures. DecodePgm, ReadPgm and MappedPgm::Open rely on
 * ParsePgmHeader for the size and the position of the first pixel, and compare the bytes present
 * with the size claimed before handing out a picture. DecodePgm and ReadPgm copy the pixels into a
 * GrayImage, while a MappedPgm keeps the file mapped and shows it through a view, or on Windows
 * owns a picture read by ReadPgm. Bytes after the last pixel are ignored.
 */
#include "imaging/pgm.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::imaging {

namespace {

// Reads one whitespace-separated header number, skipping "#" comments.
bool ReadHeaderNumber(std::string_view data, size_t& pos, long& value) {
    // Repeats because a comment may be followed by more blanks or another comment.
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
        // Stopping above one million, checked after each digit, keeps a long run of digits from
        // overflowing value.
        if (value > 1000000) {
            return false;
        }
        ++pos;
    }
    // pos is left on the byte after the last digit, which ParsePgmHeader still has to check.
    return true;
}

} // namespace

util::Expected<PgmHeader> ParsePgmHeader(std::string_view data) {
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
    // The maximum is checked but not kept in PgmHeader, so pixels of a picture with a maximum
    // below 255 come through unscaled.
    if (maxval < 1 || maxval > 255) {
        return util::MakeError("PGM maximum value " + std::to_string(maxval) +
                               " is not an 8-bit picture");
    }
    // Exactly one whitespace byte separates the header from the pixels.
    if (pos >= data.size() || !std::isspace(static_cast<unsigned char>(data[pos]))) {
        return util::MakeError("malformed PGM header");
    }
    // A byte at pos is known to exist, so the offset is at most data.size() and callers can
    // subtract it without wrapping below zero. It equals data.size() when no pixel bytes follow.
    return PgmHeader{static_cast<int>(width), static_cast<int>(height), pos + 1};
}

namespace {

util::Error Truncated(size_t have, size_t needed) {
    return util::MakeError("truncated pixel data (" + std::to_string(have) + " of " +
                           std::to_string(needed) + " bytes)");
}

} // namespace

util::Expected<GrayImage> DecodePgm(std::string_view data) {
    auto header = ParsePgmHeader(data);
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
    std::error_code sizeError;
    // On some systems a directory opens as a stream and fails only on reading, so it is refused
    // here with a clearer reason.
    if (std::filesystem::is_directory(path, sizeError)) {
        return util::MakeError(util::DescribeFileError(path, "is not a file"));
    }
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
    // A file shorter than 4096 bytes ends the read early; gcount tells how much of the buffer is
    // real. The header, comments included, has to fit into this first piece.
    head.resize(static_cast<size_t>(in.gcount()));
    auto header = ParsePgmHeader(head);
    if (!header) {
        return util::MakeError(util::DescribeFileError(path, header.error()));
    }
    // The header's size is only a claim: the file must hold that many pixels before the
    // picture is allocated, or a few bytes could ask for gigabytes.
    const size_t needed = header->pixels();
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    // Without a known file size this check is passed over, and the count after the last read
    // decides instead.
    if (!sizeError) {
        const size_t have =
            fileSize > header->offset ? static_cast<size_t>(fileSize) - header->offset : 0;
        if (have < needed) {
            return util::MakeError(util::DescribeFileError(path, Truncated(have, needed).message));
        }
    }
    GrayImage image(header->width, header->height);
    // The first read usually holds pixels too. A 100 x 50 picture with a 14-byte header needs 5000
    // bytes: 4082 come from head and the other 918 from the second read.
    const size_t inHead = std::min(needed, head.size() - header->offset);
    std::copy_n(head.data() + header->offset, inHead, reinterpret_cast<char*>(image.pixels.data()));
    size_t have = inHead;
    if (have < needed) {
        in.read(reinterpret_cast<char*>(image.pixels.data()) + have,
                static_cast<std::streamsize>(needed - have));
        have += static_cast<size_t>(in.gcount());
    }
    // Catches a file that turned out shorter than its reported size, or whose size could not be
    // read.
    if (have < needed) {
        return util::MakeError(util::DescribeFileError(path, Truncated(have, needed).message));
    }
    return image;
}

util::Expected<MappedPgm> MappedPgm::Open(const std::filesystem::path& path) {
    MappedPgm m;
#ifdef _WIN32
    auto image = ReadPgm(path);
    if (!image) {
        return util::MakeError(image.error());
    }
    m.owned_ = std::move(*image);
    m.view_ = GrayView(m.owned_);
    return m;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        return util::MakeError(
            util::DescribeFileError(path, exists ? "cannot be opened" : "not found"));
    }
    struct stat st {};
    // Refuses directories, pipes and devices, which have no fixed length of pixels to map.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return util::MakeError(util::DescribeFileError(path, "is not a file"));
    }
    // A mapping of length zero is an error, so an empty file gets its own message.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return util::MakeError(util::DescribeFileError(path, "not a binary PGM picture (empty)"));
    }
    const size_t length = static_cast<size_t>(st.st_size);
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE; // map every page at once: one call instead of a fault per page
#endif
    // The mapping outlives the descriptor, which can be closed right away whether or not mmap
    // succeeded.
    void* base = ::mmap(nullptr, length, PROT_READ, flags, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) {
        return util::MakeError(util::DescribeFileError(path, "cannot be read"));
    }
    // Handed to m before the header is checked, so the error returns below unmap the file through
    // the destructor.
    m.base_ = base;
    m.length_ = length;
    const std::string_view data(static_cast<const char*>(base), length);
    // Limited to the same 4096 bytes as in ReadPgm, so both accept the same length of header.
    auto header = ParsePgmHeader(data.substr(0, std::min<size_t>(length, 4096)));
    if (!header) {
        return util::MakeError(util::DescribeFileError(path, header.error()));
    }
    if (length - header->offset < header->pixels()) {
        return util::MakeError(util::DescribeFileError(
            path, Truncated(length - header->offset, header->pixels()).message));
    }
    m.view_ = GrayView(reinterpret_cast<const std::uint8_t*>(data.data() + header->offset),
                       header->width, header->height);
    return m;
#endif
}

// Takes over the mapping and clears base_ in the source, so that munmap runs once. A view into a
// mapping stays valid because the pages do not move; a view of an owned picture is rebuilt on the
// new owner.
MappedPgm::MappedPgm(MappedPgm&& other) noexcept
    : base_(other.base_), length_(other.length_), owned_(std::move(other.owned_)),
      view_(other.view_) {
    if (!base_ && !owned_.pixels.empty()) {
        view_ = GrayView(owned_);
    }
    other.base_ = nullptr;
    other.length_ = 0;
}

MappedPgm::~MappedPgm() {
#ifndef _WIN32
    if (base_) {
        ::munmap(base_, length_);
    }
#endif
}

std::string EncodePgm(const GrayImage& image) {
    std::string out =
        "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    // Adds the pixel bytes as they are, so pixels has to hold width * height entries to match the
    // header.
    out.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    return out;
}

util::Status WritePgm(const std::filesystem::path& path, const GrayImage& image) {
    return util::WriteFileAtomic(path, EncodePgm(image));
}

} // namespace nd::imaging
