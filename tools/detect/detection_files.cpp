#include "tools/detect/detection_files.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "util/numbers.h"
#include "util/text_file.h"

namespace nd::detect {

namespace {

void Put8(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
}
void Put16(std::string& out, unsigned v) {
    Put8(out, v >> 8);
    Put8(out, v);
}
// Two-byte fields hold 0..32767; a first byte of 128 or more would be invalid.
unsigned Field(double v) {
    return static_cast<unsigned>(std::clamp(util::RoundHalfEven(v), 0.0, 32767.0));
}

} // namespace

std::string EncodeWormsBlock(std::uint32_t frame, const std::vector<Detection>& detections,
                             bool firstBlockOfFile) {
    const size_t count = std::min<size_t>(detections.size(), kMaxRecordsPerBlock);
    std::string out;
    out.reserve(12 + 14 * count);
    Put8(out, firstBlockOfFile ? kWormsFormatVersion : (frame >> 16) & 0xFF);
    Put16(out, frame & 0xFFFF);
    Put8(out, static_cast<unsigned>(count));
    Put16(out, 0);
    for (size_t i = 0; i < count; ++i) {
        const Detection& d = detections[i];
        Put8(out, static_cast<unsigned>(i + 1));
        Put16(out, Field(d.x));
        Put16(out, Field(d.y));
        Put16(out, Field(d.size));
        Put16(out, Field(d.lengthX));
        Put16(out, Field(d.lengthY));
        Put16(out, d.shape);
        Put8(out, d.background);
    }
    out.append(6, '\0');
    return out;
}

std::vector<SamplePoint> DefaultSamplePoints(const PlateWindow& p, int width, int height) {
    const auto R = [](double v) { return static_cast<int>(util::RoundHalfEven(v)); };
    std::vector<SamplePoint> pts = {
        {R((p.xs + p.xe) / 2), R(p.ys - 50)},
        {R((p.xs + p.xe) / 2), R(p.ye + 60)},
        {R(p.xs - 50), R((p.ys + p.ye) / 2)},
        {R((p.xs + p.xe) / 20 + p.xs), R((p.ys + p.ye) / 4)},
        {R((p.xs + p.xe) / 20 + p.xs - 50), R((p.ys + p.ye) * 3 / 4)},
    };
    const double cx = (p.xs + p.xe) / 2, cy = (p.ys + p.ye) / 2;
    const double rx = std::abs(p.xe - p.xs) / 2, ry = std::abs(p.ye - p.ys) / 2;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; ++k) {
        const double a = k * pi / 4 + pi / 8;
        pts.push_back({R(cx + 0.55 * rx * std::cos(a)), R(cy + 0.55 * ry * std::sin(a))});
    }
    for (auto& q : pts) {
        q.x = std::clamp(q.x, 0, std::max(0, width - 1));
        q.y = std::clamp(q.y, 0, std::max(0, height - 1));
    }
    return pts;
}

std::uint8_t SampleValue(const imaging::GrayView& image, SamplePoint p) {
    long sum = 0;
    for (int dy = -7; dy <= 7; ++dy) {
        for (int dx = -7; dx <= 7; ++dx) {
            sum += image.clamped(p.x + dx, p.y + dy);
        }
    }
    return static_cast<std::uint8_t>(util::RoundHalfEven(sum / 225.0));
}

std::string EncodeSamplesHeader(const std::vector<SamplePoint>& points) {
    std::string out;
    Put16(out, static_cast<unsigned>(points.size()));
    for (const auto& p : points) {
        Put16(out, static_cast<unsigned>(p.x));
        Put16(out, static_cast<unsigned>(p.y));
    }
    return out;
}

std::string EncodeSamplesRecord(std::uint32_t frame, const std::vector<std::uint8_t>& values) {
    std::string out;
    Put16(out, frame & 0xFFFF);
    for (auto v : values) {
        Put8(out, v);
    }
    return out;
}

std::vector<SamplePoint> ReadSamplePoints(const std::filesystem::path& file) {
    auto data = util::ReadFile(file);
    if (!data || data->size() < 2) {
        return {};
    }
    const auto byte = [&](size_t i) { return static_cast<unsigned char>((*data)[i]); };
    const size_t n = byte(0) * 256u + byte(1);
    if (n == 0 || data->size() < 2 + 4 * n) {
        return {};
    }
    std::vector<SamplePoint> pts;
    for (size_t i = 0; i < n; ++i) {
        const size_t o = 2 + 4 * i;
        pts.push_back({static_cast<int>(byte(o) * 256u + byte(o + 1)),
                       static_cast<int>(byte(o + 2) * 256u + byte(o + 3))});
    }
    return pts;
}

int KeepSurest(std::vector<Detection>& detections, int limit) {
    const int extra = static_cast<int>(detections.size()) - limit;
    if (extra <= 0) {
        return 0;
    }
    std::vector<size_t> order(detections.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return detections[a].score > detections[b].score; });
    order.resize(static_cast<size_t>(limit));
    std::sort(order.begin(), order.end());
    std::vector<Detection> kept;
    kept.reserve(order.size());
    for (size_t i : order) {
        kept.push_back(detections[i]);
    }
    detections.swap(kept);
    return extra;
}

util::Status AppendFrameResults(const FrameOutputs& where, const imaging::GrayView& image,
                                const PlateWindow& plate,
                                const std::vector<Detection>& detections) {
    namespace fs = std::filesystem;
    std::error_code ec;

    const fs::path samplesFile = where.folder / "xy_image.bin";
    std::vector<SamplePoint> points = ReadSamplePoints(samplesFile);
    std::string samples;
    if (points.empty()) {
        points = DefaultSamplePoints(plate, image.width, image.height);
        // A header is written only to a new or empty file; a damaged one is not extended
        // with a second header.
        if (!fs::exists(samplesFile, ec) || fs::file_size(samplesFile, ec) == 0) {
            samples = EncodeSamplesHeader(points);
        }
    }
    std::vector<std::uint8_t> values;
    for (const auto& p : points) {
        values.push_back(SampleValue(image, p));
    }
    samples += EncodeSamplesRecord(where.frame, values);

    const fs::path wormsFile = where.folder / "xy_worms.bin";
    const bool first = !fs::exists(wormsFile, ec) || fs::file_size(wormsFile, ec) == 0;
    const std::string block = EncodeWormsBlock(where.frame, detections, first);

    if (auto s = util::AppendBlock(samplesFile, samples); !s) {
        return s;
    }
    if (auto s = util::AppendBlock(wormsFile, block); !s) {
        return s;
    }
    const fs::path shapesFile = where.folder / "xy_shapes.txt";
    if (fs::exists(shapesFile, ec)) {
        std::string lines;
        const std::string prev = std::to_string(where.frame > 0 ? where.frame - 1 : 0);
        for (size_t i = 0; i < detections.size() && i < kMaxRecordsPerBlock; ++i) {
            const auto& d = detections[i];
            lines += std::to_string(where.frame) + "\t" + prev + "\t" + std::to_string(Field(d.x)) +
                     "\t" + std::to_string(Field(d.y)) + "\t" + std::to_string(d.shape) + "\r\n";
        }
        if (!lines.empty()) {
            if (auto s = util::AppendBlock(shapesFile, lines); !s) {
                return s;
            }
        }
    }
    return {};
}

} // namespace nd::detect
