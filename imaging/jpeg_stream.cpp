/*
 * Converts a JPEG file to a PGM file while holding only a buffer of rows. The decoder pulls bytes
 * from the input and pushes rows into pending, which flush writes to a temporary file beside the
 * output. That file replaces the output only after the decode, the writes and the close have
 * succeeded; otherwise it is removed.
 */
#include "imaging/jpeg_stream.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "imaging/jpeg_decode.h"
#include "util/file_ops.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::imaging {

bool IsNativeScale(int d) {
    return d == 1 || d == 2 || d == 4 || d == 8;
}

namespace {

std::FILE* Open(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
    // Windows paths are wide strings, hence the separate call. Binary mode matters there, as text
    // mode would expand pixel bytes of value 10.
    return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

} // namespace

util::Status DecodeJpegToPgmFile(const std::filesystem::path& input, int scaleDenominator,
                                 const std::filesystem::path& output) {
    if (!IsNativeScale(scaleDenominator)) {
        return util::MakeError("scale 1/" + std::to_string(scaleDenominator) +
                               " is not one of the decoder's own");
    }
    std::FILE* in = Open(input, false);
    if (!in) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(input, ec);
        return util::MakeError(
            util::DescribeFileError(input, exists ? "cannot be opened" : "not found"));
    }
    auto temp = output;
    temp += ".part";
    // Plain C files: the conversion runs once per frame, and a stream library's set-up
    // would cost more than the small pictures take to decode.
    std::FILE* out = nullptr;
    bool writeFailed = false;
    int width = 0;
    // Rows are gathered into large writes: one system call per row costs more than the
    // decoding of it.
    std::string pending;
    constexpr size_t kChunk = 64 * 1024;
    // A failed write only sets the flag. The buffer is emptied either way, so it stays small while
    // the decode runs on, and the result is judged at the end.
    const auto flush = [&] {
        if (!pending.empty() &&
            std::fwrite(pending.data(), 1, pending.size(), out) != pending.size()) {
            writeFailed = true;
        }
        pending.clear();
    };

    auto decoded = DecodeScanlines(
        in, scaleDenominator,
        [&](int w, int h) {
            width = w;
            pending.reserve(std::min(kChunk, static_cast<size_t>(w) * static_cast<size_t>(h)) +
                            8192);
            // Opened only once the header has been read, so an unreadable JPEG creates no file.
            // Returning false ends the decode with success, which is why opened is checked
            // separately below.
            out = Open(temp, true);
            pending = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
            return out != nullptr;
        },
        [&](const unsigned char* rows, int count) {
            pending.append(reinterpret_cast<const char*>(rows),
                           static_cast<size_t>(width) * static_cast<size_t>(count));
            if (pending.size() >= kChunk) {
                flush();
            }
        });
    std::fclose(in);
    const bool opened = out != nullptr;
    if (opened) {
        if (decoded) {
            // Writes the remainder that never reached kChunk.
            flush();
        }
        // fclose stands first so that it runs even after a failed write. It also writes out the C
        // library's own buffer, so a full disk may show up only here.
        writeFailed = std::fclose(out) != 0 || writeFailed;
    }
    const bool ok = decoded && opened && !writeFailed;
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(temp, ec);
        if (!decoded) {
            return util::MakeError(util::DescribeFileError(input, decoded.error()));
        }
        return util::MakeError(util::DescribeFileError(output, opened ? "write error (disk full?)"
                                                                      : "cannot be written"));
    }
    util::Status replaced = util::ReplaceFile(temp, output);
    if (!replaced) {
        std::filesystem::remove(temp, ec);
        return util::MakeError(replaced.error());
    }
    return {};
}

} // namespace nd::imaging
