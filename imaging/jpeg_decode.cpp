#include "imaging/jpeg_decode.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "imaging/image_ops.h"

namespace nd::imaging {

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, HandleCloser>;

Decompressor MakeDecompressor() {
    return Decompressor(tjInitDecompress());
}

std::string DecoderMessage(void* handle) {
    const char* text = tjGetErrorStr2(handle);
    return text ? std::string(text) : std::string("unknown decoder error");
}

} // namespace

util::Expected<JpegSize> ReadJpegSize(std::string_view data) {
    Decompressor handle = MakeDecompressor();
    if (!handle) {
        return util::MakeError("cannot start the JPEG decoder");
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (data.size() < 4 ||
        tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return util::MakeError(
            "not a readable JPEG file" +
            (handle && data.size() >= 4 ? ": " + DecoderMessage(handle.get()) : std::string()));
    }
    return JpegSize{width, height};
}

util::Expected<GrayImage> DecodeJpegGray(std::string_view data, int scaleDenominator) {
    if (scaleDenominator < 1 || scaleDenominator > 64) {
        return util::MakeError("scale 1/" + std::to_string(scaleDenominator) +
                               " is not supported (1/1 to 1/64)");
    }
    auto size = ReadJpegSize(data);
    if (!size) {
        return util::MakeError(size.error());
    }
    // The decoder reduces by 8, 4, 2 or 1 itself; what is left is box averaging.
    int native = 8;
    while (scaleDenominator % native != 0) {
        native /= 2;
    }
    const int box = scaleDenominator / native;
    const tjscalingfactor factor{1, native};
    const int width = TJSCALED(size->width, factor);
    const int height = TJSCALED(size->height, factor);

    Decompressor handle = MakeDecompressor();
    GrayImage image(width, height);
    // Warnings (a file cut short, corrupt entropy data) are failures: a half-decoded
    // frame would be measured as if it were real.
    const int rc = tjDecompress2(handle.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<unsigned long>(data.size()), image.pixels.data(),
                                 width, width, height, TJPF_GRAY, TJFLAG_STOPONWARNING);
    if (rc != 0) {
        return util::MakeError("damaged JPEG data: " + DecoderMessage(handle.get()));
    }
    if (box > 1) {
        return ReduceByAveraging(image, box);
    }
    return image;
}

} // namespace nd::imaging
