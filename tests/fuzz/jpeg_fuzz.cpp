// JPEG frames through picdec's decoder: the streaming path straight to a PGM file for the
// decoder's own scales, the in-memory path with box averaging for every other 1/N.
//
// Input: byte 0 chooses N (1 to 64, as picdec takes it); the rest is the JPEG file.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "imaging/jpeg_decode.h"
#include "imaging/jpeg_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd;
    if (size < 1)
        return 0;
    const int denominator = 1 + data[0] % 64;
    const auto jpeg = fuzz::AsText(data + 1, size - 1);

    // Decoding time grows with the picture the header claims, not with the file: a
    // 300-byte file may claim a gigapixel, which decodes correctly but takes seconds
    // (minutes under the sanitizers). Past two megapixels, a little more than the camera's
    // largest frame, only the header is read, so the fuzzer's time goes to the parsing.
    const auto header = imaging::ReadJpegSize(jpeg);
    if (header.ok() && std::int64_t{header->width} * header->height > 2'000'000)
        return 0;
    if (imaging::IsNativeScale(denominator)) {
        const auto& folder = fuzz::ScratchFolder();
        fuzz::PutFile(folder, "in.jpg", jpeg);
        (void)imaging::DecodeJpegToPgmFile(folder / "in.jpg", denominator, folder / "out.pgm");
    } else {
        (void)imaging::DecodeJpegToPgm(jpeg, denominator);
    }
    return 0;
}
