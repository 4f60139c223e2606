#include "imaging/jpeg_stream.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "imaging/jpeg_decode.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::imaging {

bool IsNativeScale(int d) {
    return d == 1 || d == 2 || d == 4 || d == 8;
}

namespace {

std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

} // namespace

util::Status DecodeJpegToPgmFile(const std::filesystem::path& input, int scaleDenominator,
                                 const std::filesystem::path& output) {
    if (!IsNativeScale(scaleDenominator)) {
        return util::MakeError("scale 1/" + std::to_string(scaleDenominator) +
                               " is not one of the decoder's own");
    }
    std::FILE* in = OpenForReading(input);
    if (!in) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(input, ec);
        return util::MakeError(
            util::DescribeFileError(input, exists ? "cannot be opened" : "not found"));
    }
    auto temp = output;
    temp += ".part";
    std::ofstream out;
    int width = 0;
    // Rows are gathered into large writes: one system call per row costs more than the
    // decoding of it.
    std::string pending;
    constexpr size_t kChunk = 64 * 1024;

    auto decoded = DecodeScanlines(
        in, scaleDenominator,
        [&](int w, int h) {
            width = w;
            pending.reserve(std::min(kChunk, static_cast<size_t>(w) * static_cast<size_t>(h)) +
                            8192);
            out.open(temp, std::ios::binary | std::ios::trunc);
            out << "P5\n" << w << " " << h << "\n255\n";
            return static_cast<bool>(out);
        },
        [&](const unsigned char* rows, int count) {
            pending.append(reinterpret_cast<const char*>(rows),
                           static_cast<size_t>(width) * static_cast<size_t>(count));
            if (pending.size() >= kChunk) {
                out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
                pending.clear();
            }
        });
    if (decoded && out.is_open() && !pending.empty()) {
        out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    }
    std::fclose(in);
    const bool opened = out.is_open();
    out.close();
    std::error_code ec;
    if (!decoded || !opened || !out) {
        std::filesystem::remove(temp, ec);
        if (!decoded) {
            return util::MakeError(util::DescribeFileError(input, decoded.error()));
        }
        return util::MakeError(util::DescribeFileError(output, opened ? "write error (disk full?)"
                                                                      : "cannot be written"));
    }
    std::filesystem::rename(temp, output, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return util::MakeError(util::DescribeFileError(output, "cannot be replaced"));
    }
    return {};
}

} // namespace nd::imaging
