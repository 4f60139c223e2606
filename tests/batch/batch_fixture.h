#pragma once
// Frames for the batch tests: recordings of the simulated instrument, and colour JPEGs
// made or altered on the spot.
#include <turbojpeg.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace nd::testing {

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // three bytes per pixel
};

inline std::string EncodeRgbJpeg(const RgbPicture& p, int quality = 95) {
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    tjCompress2(h, p.rgb.data(), p.width, p.width * 3, p.height, TJPF_RGB, &buf, &size, TJSAMP_420,
                quality, 0);
    std::string out(reinterpret_cast<char*>(buf), size);
    tjFree(buf);
    tjDestroy(h);
    return out;
}

inline RgbPicture DecodeRgbJpeg(const std::string& jpeg) {
    RgbPicture p;
    tjhandle h = tjInitDecompress();
    int sub = 0, cs = 0;
    tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                        &p.width, &p.height, &sub, &cs);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), p.rgb.data(),
                  p.width, 0, p.height, TJPF_RGB, 0);
    tjDestroy(h);
    return p;
}

inline void FillRect(RgbPicture& p, int x0, int y0, int x1, int y1, unsigned char r,
                     unsigned char g, unsigned char b) {
    for (int y = std::max(0, y0); y <= std::min(p.height - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(p.width - 1, x1); ++x) {
            auto* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
    }
}

// Records frames 0 .. count-1 of station 1 into <acquisition>/img; returns the img folder.
inline std::string RecordFrames(const std::filesystem::path& acquisition, int count,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{
        "record", "--out", acquisition.string(), "--frames", std::to_string(count), "--seed", "7"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunApp("ruvari8-sim", args);
    if (r.status != 0) {
        return {};
    }
    return (acquisition / "img").string();
}

// Makes frame n much brighter in the band above the plate (around the first spot).
inline void BrightenAbovePlate(const std::string& framePath) {
    auto p = DecodeRgbJpeg(ReadAll(framePath));
    FillRect(p, 600, 100, 900, 230, 250, 250, 250);
    std::ofstream(framePath, std::ios::binary) << EncodeRgbJpeg(p);
}

} // namespace nd::testing
