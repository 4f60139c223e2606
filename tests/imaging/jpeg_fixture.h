#pragma once
// Test JPEGs made on the spot with libjpeg-turbo's encoder.
#include <turbojpeg.h>

#include <string>

#include "imaging/gray_image.h"

namespace nd::testing {

inline std::string EncodeJpeg(const imaging::GrayImage& img, int quality = 90) {
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    tjCompress2(h, img.pixels.data(), img.width, img.width, img.height, TJPF_GRAY, &buf, &size,
                TJSAMP_GRAY, quality, 0);
    std::string out(reinterpret_cast<char*>(buf), size);
    tjFree(buf);
    tjDestroy(h);
    return out;
}

// A picture with structure at every scale: gradients, a checker and a disc.
inline imaging::GrayImage TestPattern(int w, int h) {
    imaging::GrayImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int v = (x * 255) / w / 2 + (y * 255) / h / 2;
            if (((x / 7) + (y / 5)) % 2 == 0) {
                v = 255 - v;
            }
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4)) {
                v /= 3;
            }
            img.at(x, y) = static_cast<std::uint8_t>(v);
        }
    }
    return img;
}

} // namespace nd::testing
