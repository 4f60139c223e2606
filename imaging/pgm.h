#pragma once
// Binary 8-bit PGM pictures: three header lines ("P5", "width height", "255") each
// ended by a line feed, then the pixel bytes row by row. The pipeline hands frames from
// the converter to the detectors in this form.
#include <cstddef>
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

// The header of a binary PGM: size and the position of the first pixel byte.
struct PgmHeader {
    int width = 0, height = 0;
    std::size_t offset = 0;
    std::size_t pixels() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};
util::Expected<PgmHeader> ParsePgmHeader(std::string_view data);

// A PGM file mapped into memory rather than read: a detector run touches only the pages it
// looks at, and nothing is copied. (Read whole where mapping is not available.)
class MappedPgm {
public:
    static util::Expected<MappedPgm> Open(const std::filesystem::path& path);
    MappedPgm(MappedPgm&& other) noexcept;
    MappedPgm& operator=(MappedPgm&&) = delete;
    MappedPgm(const MappedPgm&) = delete;
    ~MappedPgm();
    GrayView view() const { return view_; }

private:
    MappedPgm() = default;
    void* base_ = nullptr;
    std::size_t length_ = 0;
    GrayImage owned_;
    GrayView view_;
};

std::string EncodePgm(const GrayImage& image);
// Written whole under a temporary name, then renamed over the target.
util::Status WritePgm(const std::filesystem::path& path, const GrayImage& image);

} // namespace nd::imaging
