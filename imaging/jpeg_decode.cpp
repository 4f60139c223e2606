#include "imaging/jpeg_decode.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "imaging/image_ops.h"
#include "imaging/pgm.h"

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

namespace {

// Decodes into dst, width * height bytes; the decoder picks its scale from the size.
util::Status DecodeInto(std::string_view data, unsigned char* dst, int width, int height) {
    Decompressor handle = MakeDecompressor();
    // Warnings (a file cut short, corrupt entropy data) are failures: a half-decoded
    // frame would be measured as if it were real.
    const int rc = tjDecompress2(handle.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<unsigned long>(data.size()), dst, width, width, height,
                                 TJPF_GRAY, TJFLAG_STOPONWARNING);
    if (rc != 0) {
        return util::MakeError("damaged JPEG data: " + DecoderMessage(handle.get()));
    }
    return {};
}

struct Plan {
    int native, box, width, height;
};

util::Expected<Plan> PlanScale(std::string_view data, int scaleDenominator) {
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
    const tjscalingfactor factor{1, native};
    return Plan{native, scaleDenominator / native, TJSCALED(size->width, factor),
                TJSCALED(size->height, factor)};
}

} // namespace

util::Expected<GrayImage> DecodeJpegGray(std::string_view data, int scaleDenominator) {
    auto plan = PlanScale(data, scaleDenominator);
    if (!plan) {
        return util::MakeError(plan.error());
    }
    GrayImage image(plan->width, plan->height);
    if (auto s = DecodeInto(data, image.pixels.data(), plan->width, plan->height); !s) {
        return util::MakeError(s.error());
    }
    if (plan->box > 1) {
        return ReduceByAveraging(image, plan->box);
    }
    return image;
}

util::Expected<std::string> DecodeJpegToPgm(std::string_view data, int scaleDenominator) {
    auto plan = PlanScale(data, scaleDenominator);
    if (!plan) {
        return util::MakeError(plan.error());
    }
    if (plan->box > 1) {
        auto image = DecodeJpegGray(data, scaleDenominator);
        if (!image) {
            return util::MakeError(image.error());
        }
        return EncodePgm(*image);
    }
    std::string out =
        "P5\n" + std::to_string(plan->width) + " " + std::to_string(plan->height) + "\n255\n";
    const size_t header = out.size();
    out.resize(header + static_cast<size_t>(plan->width) * plan->height);
    if (auto s = DecodeInto(data, reinterpret_cast<unsigned char*>(out.data() + header),
                            plan->width, plan->height);
        !s) {
        return util::MakeError(s.error());
    }
    return out;
}

} // namespace nd::imaging
