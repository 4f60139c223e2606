/*
 * Decodes JPEG data through libjpeg into gray rows, RGB rows or a whole gray picture. DecodeFrom
 * runs the gray decode for both DecodeScanlines overloads, which differ in where the bytes come
 * from; ReadJpegSize stops it after the header, and DecodeJpegGray collects its rows and averages
 * what the decoder could not reduce. DecodeRgbRows has its own loop because it skips rows. Library
 * errors and warnings both leave by longjmp to the setjmp of the running decode and come back as
 * an error status.
 */
#include "imaging/jpeg_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "imaging/image_ops.h"
#include "imaging/jpeg_stream.h"
#include "imaging/pgm.h"

namespace nd::imaging {

namespace {

// base has to stay the first member: libjpeg holds only a pointer to it, and OnError casts that
// pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit does not return. The text is formatted into the
// ErrorManager first, because the decoder object it is built from is destroyed after the jump.
[[noreturn]] void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a file cut short, corrupt entropy data) stop the decode: a half-decoded
// frame would be measured as if it were real.
void OnMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for warnings and 0 or more for trace messages, which are dropped here.
    if (level < 0) {
        OnError(info);
    }
}

} // namespace

namespace {

// Runs one gray decode: setSource attaches the input, onStart sees the output size, onRows
// receives the rows from top to bottom. A decode declined by onStart still ends in success, so a
// caller that declines has to remember it itself.
util::Status DecodeFrom(const std::function<void(jpeg_decompress_struct*)>& setSource,
                        int nativeScale, bool headerOnly,
                        const std::function<bool(int width, int height)>& onStart,
                        const std::function<void(const unsigned char* rows, int count)>& onRows) {
    // Everything the jump may skip over lives outside the guarded block.
    jpeg_decompress_struct info{};
    ErrorManager err{};
    std::vector<unsigned char> rows;
    std::vector<JSAMPROW> pointers;
    // jpeg_std_error fills in the default handlers, so the two overrides must follow it. They are
    // in place before the decoder is created, since creating it can already report an error.
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    // A plain local changed between setjmp and longjmp has an indeterminate value afterwards;
    // volatile keeps the flag readable, and it chooses the wording of the error.
    volatile bool inHeader = true; // read after the jump
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&info);
        setSource(&info);
        jpeg_read_header(&info, TRUE);
        inHeader = false;
        // These settings must come after jpeg_read_header, which sets its own defaults, and before
        // the output size is calculated from them.
        info.out_color_space = JCS_GRAYSCALE;
        info.scale_num = 1;
        info.scale_denom = static_cast<unsigned>(nativeScale);
        jpeg_calc_output_dimensions(&info);
        const bool wanted =
            onStart(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
        if (wanted && !headerOnly) {
            jpeg_start_decompress(&info);
            const size_t width = info.output_width;
            // The decoder's preferred number of rows per call is known only once decompression has
            // started.
            const int group = info.rec_outbuf_height > 1 ? info.rec_outbuf_height : 1;
            rows.resize(width * static_cast<size_t>(group));
            pointers.resize(static_cast<size_t>(group));
            for (int i = 0; i < group; ++i) {
                // The row pointers lead into one block, width bytes apart, so onRows can treat a
                // group as contiguous pixels. rows must not be resized once they are set.
                pointers[static_cast<size_t>(i)] = rows.data() + width * static_cast<size_t>(i);
            }
            while (info.output_scanline < info.output_height) {
                const auto got =
                    jpeg_read_scanlines(&info, pointers.data(), static_cast<JDIMENSION>(group));
                // A call may deliver fewer rows than asked for, so the count returned is passed
                // on, not the group size.
                onRows(rows.data(), static_cast<int>(got));
            }
            jpeg_finish_decompress(&info);
        }
    } else {
        jpeg_destroy_decompress(&info);
        return util::MakeError(
            std::string(inHeader ? "not a readable JPEG file: " : "damaged JPEG data: ") +
            err.message);
    }
    jpeg_destroy_decompress(&info);
    return {};
}

} // namespace

util::Status
DecodeScanlines(std::string_view data, int nativeScale, bool headerOnly,
                const std::function<bool(int width, int height)>& onStart,
                const std::function<void(const unsigned char* rows, int count)>& onRows) {
    if (data.size() < 4) {
        return util::MakeError("not a readable JPEG file: too short");
    }
    return DecodeFrom(
        [&](jpeg_decompress_struct* info) {
            // The memory source reads the caller's bytes in place, so data has to stay alive until
            // the decode returns.
            jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<unsigned long>(data.size()));
        },
        nativeScale, headerOnly, onStart, onRows);
}

util::Status
DecodeScanlines(std::FILE* file, int nativeScale,
                const std::function<bool(int width, int height)>& onStart,
                const std::function<void(const unsigned char* rows, int count)>& onRows) {
    // Reading starts at the file's current position, and the file stays open: closing it is the
    // caller's task.
    return DecodeFrom([&](jpeg_decompress_struct* info) { jpeg_stdio_src(info, file); },
                      nativeScale, false, onStart, onRows);
}

// Works through the rows in one forward pass, reusing a single row buffer, so onRow must copy what
// it wants to keep. wanted can be asked twice about the same row, once while looking ahead and
// once on reaching it, and has to give the same answer both times.
util::Status DecodeRgbRows(std::string_view data,
                           const std::function<int(int width, int height)>& onStart,
                           const std::function<bool(int y)>& wanted,
                           const std::function<void(int y, const unsigned char* rgb)>& onRow) {
    if (data.size() < 4) {
        return util::MakeError("not a readable JPEG file: too short");
    }
    jpeg_decompress_struct info{};
    ErrorManager err{};
    std::vector<unsigned char> row;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    volatile bool inHeader = true;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
                     static_cast<unsigned long>(data.size()));
        jpeg_read_header(&info, TRUE);
        inHeader = false;
        info.out_color_space = JCS_RGB;
        jpeg_calc_output_dimensions(&info);
        const int width = static_cast<int>(info.output_width);
        const int height = static_cast<int>(info.output_height);
        const int lastWanted = onStart(width, height);
        if (lastWanted >= 0) {
            jpeg_start_decompress(&info);
            row.resize(static_cast<size_t>(width) * 3);
            JSAMPROW pointer = row.data();
            // A last row beyond the picture is cut to the bottom row, so onStart may return a
            // large number to mean the whole height.
            const int last = std::min(lastWanted, height - 1);
            while (static_cast<int>(info.output_scanline) <= last) {
                const int y = static_cast<int>(info.output_scanline);
                if (!wanted(y)) {
                    // Unwanted rows are gathered into one skip. At row 4 with only row 9 wanted,
                    // skip grows to 5 and the next pass starts at row 9.
                    int skip = 1;
                    while (y + skip <= last && !wanted(y + skip)) {
                        ++skip;
                    }
                    jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(skip));
                    continue;
                }
                jpeg_read_scanlines(&info, &pointer, 1);
                onRow(y, row.data());
            }
            if (info.output_scanline < info.output_height) {
                // jpeg_finish_decompress reports an error while rows are still unread, so an early
                // end has to abort instead.
                jpeg_abort_decompress(&info); // the rest is not needed
            } else {
                jpeg_finish_decompress(&info);
            }
        }
    } else {
        jpeg_destroy_decompress(&info);
        return util::MakeError(
            std::string(inHeader ? "not a readable JPEG file: " : "damaged JPEG data: ") +
            err.message);
    }
    jpeg_destroy_decompress(&info);
    return {};
}

util::Expected<JpegSize> ReadJpegSize(std::string_view data) {
    JpegSize size;
    // Only the header is read, so success says nothing about the pixel data behind it.
    auto s = DecodeScanlines(
        data, 1, true,
        [&](int w, int h) {
            size = {w, h};
            return true;
        },
        [](const unsigned char*, int) {});
    if (!s) {
        return util::MakeError(s.error());
    }
    return size;
}

// Room taken at once for a picture's pixels (more than a camera frame needs).
constexpr size_t kReserveLimit = size_t{16} << 20;

util::Expected<GrayImage> DecodeJpegGray(std::string_view data, int scaleDenominator) {
    if (scaleDenominator < 1 || scaleDenominator > 64) {
        return util::MakeError("scale 1/" + std::to_string(scaleDenominator) +
                               " is not supported (1/1 to 1/64)");
    }
    // The decoder reduces by 8, 4, 2 or 1 itself; what is left is box averaging.
    int native = 8;
    // Finds the largest decoder scale that divides the denominator: 12 gives 4 and leaves boxes of
    // 3, 5 gives 1 and leaves boxes of 5. The loop ends at 1 at the latest.
    while (scaleDenominator % native != 0) {
        native /= 2;
    }
    GrayImage image;
    int row = 0;
    auto s = DecodeScanlines(
        data, native, false,
        [&](int w, int h) {
            // The picture grows with the rows that really decode: a damaged header may
            // claim 65535 x 65535 pixels for a file of a few hundred bytes, which fails
            // after its first rows.
            image.width = w;
            image.height = h;
            // The reserve only saves reallocations; a picture above the limit still grows past it
            // as rows arrive.
            image.pixels.reserve(
                std::min(static_cast<size_t>(w) * static_cast<size_t>(h), kReserveLimit));
            return true;
        },
        [&](const unsigned char* rows, int count) {
            // One byte per pixel, so a group is count * width bytes. After a successful decode the
            // rows add up to width * height; after a failed one the partly filled picture is
            // dropped.
            image.pixels.insert(image.pixels.end(), rows,
                                rows + static_cast<size_t>(count) * image.width);
            row += count;
        });
    if (!s) {
        return util::MakeError(s.error());
    }
    // Rounding up twice gives the same side as rounding up once: width 1001 at 1/12 becomes 251 at
    // 1/4, then 84 boxes of 3.
    const int box = scaleDenominator / native;
    return box > 1 ? ReduceByAveraging(image, box) : image;
}

util::Expected<std::string> DecodeJpegToPgm(std::string_view data, int scaleDenominator) {
    auto image = DecodeJpegGray(data, scaleDenominator);
    if (!image) {
        return util::MakeError(image.error());
    }
    return EncodePgm(*image);
}

} // namespace nd::imaging
