#include "jpeg_encoder.h"

#include <algorithm>
#include <turbojpeg.h>

namespace nd::sim {

int jpegQualityFor(int cameraQuality) {
    return std::clamp(100 - 2 * cameraQuality, 10, 95);
}

util::Status encodeJpeg(const Frame& frame, int jpegQuality, std::vector<std::uint8_t>& out) {
    // One compressor per thread (the HTTP server answers on several), released when the
    // thread ends: creating one costs more than encoding a small frame.
    struct Compressor {
        tjhandle handle = tjInitCompress();
        ~Compressor() {
            if (handle)
                tjDestroy(handle);
        }
    };
#ifdef _WIN32
    // With mingw's static runtime, destructors of thread_local objects run after the C
    // runtime has let go of the ending thread, and freeing the compressor there crashes:
    // on Windows each frame gets a compressor of its own.
    Compressor compressor;
#else
    thread_local Compressor compressor;
#endif
    tjhandle handle = compressor.handle;
    if (!handle)
        return util::MakeError("cannot start the JPEG encoder");
    const unsigned char* planes[3] = {frame.luma.data(), frame.cb.data(), frame.cr.data()};
    const int cw = (frame.width + 1) / 2;
    const int strides[3] = {frame.width, cw, cw};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The planes are already YCbCr, so no colour conversion runs: the encoder only does
    // the DCT and entropy coding.
    if (tjCompressFromYUVPlanes(handle, planes, frame.width, strides, frame.height, TJSAMP_420,
                                &buffer, &size, std::clamp(jpegQuality, 1, 100),
                                TJFLAG_FASTDCT) != 0) {
        util::Error error =
            util::MakeError(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle));
        tjFree(buffer);
        return error;
    }
    out.assign(buffer, buffer + size);
    tjFree(buffer);
    return {};
}

} // namespace nd::sim
