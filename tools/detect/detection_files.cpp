#include "tools/detect/detection_files.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis/clump_file.h"
#include "tracking/detection_format.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::detect {

namespace {

namespace fmt = nd::tracking;

std::vector<std::pair<int, int>> AsPairs(const std::vector<SamplePoint>& points) {
    std::vector<std::pair<int, int>> pairs;
    for (const auto& p : points) {
        pairs.emplace_back(p.x, p.y);
    }
    return pairs;
}

} // namespace

// Detections beyond kMaxRecordsPerBlock are dropped from the end of the list, whatever their
// score. The score itself is not stored. An empty list still yields a block, passed on with zero
// records.
std::string EncodeWormsBlock(std::uint32_t frame, const std::vector<Detection>& detections,
                             bool firstBlockOfFile) {
    std::vector<fmt::DetectionRecord> records;
    records.reserve(std::min<size_t>(detections.size(), kMaxRecordsPerBlock));
    for (size_t i = 0; i < detections.size() && i < kMaxRecordsPerBlock; ++i) {
        const Detection& d = detections[i];
        fmt::DetectionRecord r;
        r.X = fmt::ClampField(d.x);
        r.Y = fmt::ClampField(d.y);
        r.Size = fmt::ClampField(d.size);
        r.LengthX = fmt::ClampField(d.lengthX);
        r.LengthY = fmt::ClampField(d.lengthY);
        r.Shape = fmt::ClampField(d.shape);
        // The one field copied without ClampField.
        r.Background = d.background;
        records.push_back(r);
    }
    return fmt::EncodeWormsBlock(frame, records, firstBlockOfFile);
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
    // Eight more points lie on an ellipse around the window centre, at 55% of its half-axes,
    // starting at 22.5 degrees in steps of 45. With xs = 100 and xe = 500, cx is 300 and rx 200,
    // so the first x is 300 + 110 * cos(22.5°), about 402.
    const double cx = (p.xs + p.xe) / 2, cy = (p.ys + p.ye) / 2;
    const double rx = std::abs(p.xe - p.xs) / 2, ry = std::abs(p.ye - p.ys) / 2;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; ++k) {
        const double a = k * pi / 4 + pi / 8;
        pts.push_back({R(cx + 0.55 * rx * std::cos(a)), R(cy + 0.55 * ry * std::sin(a))});
    }
    // Points placed outside the window can fall off the image, so each is pulled to the nearest
    // edge pixel. The inner max keeps the upper bound from going below zero for an empty image,
    // which std::clamp requires.
    for (auto& q : pts) {
        q.x = std::clamp(q.x, 0, std::max(0, width - 1));
        q.y = std::clamp(q.y, 0, std::max(0, height - 1));
    }
    return pts;
}

// Mean of the 15 x 15 square centred on the point. The divisor stays 225 at the image border too,
// because clamped() supplies a value for every position.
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
    return fmt::EncodeSamplesHeader(AsPairs(points));
}

std::string EncodeSamplesRecord(std::uint32_t frame, const std::vector<std::uint8_t>& values) {
    return fmt::EncodeSamplesRecord(frame, values);
}

// An unreadable file and one that does not parse both give an empty list, which AppendFrameResults
// takes as the signal to use the default points.
std::vector<SamplePoint> ReadSamplePoints(const std::filesystem::path& file) {
    auto data = util::ReadFile(file);
    if (!data) {
        return {};
    }
    auto parsed = fmt::ParseSamplesFile(*data, util::PathToUtf8(file));
    if (!parsed) {
        return {};
    }
    std::vector<SamplePoint> pts;
    for (const auto& [a, b] : parsed->points) {
        pts.push_back({a, b});
    }
    return pts;
}

std::optional<long> LastFrameOfWormsFile(const std::filesystem::path& file) {
    auto data = util::ReadFile(file);
    if (!data || data->empty()) {
        return std::nullopt;
    }
    auto parsed = fmt::ParseWormsFile(*data, util::PathToUtf8(file), false);
    if (!parsed || parsed->blocks.empty()) {
        return std::nullopt;
    }
    return parsed->blocks.back().frame;
}

// Returns how many detections were removed. The limit must not be negative, as it is converted to
// size_t below.
int KeepSurest(std::vector<Detection>& detections, int limit) {
    const int extra = static_cast<int>(detections.size()) - limit;
    if (extra <= 0) {
        return 0;
    }
    std::vector<size_t> order(detections.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are ranked, not the detections, so the original order can be restored by the second
    // sort. Scores 0.2, 0.9, 0.5, 0.9 with limit 2 rank as 1, 3, 2, 0; indices 1 and 3 stay and 2
    // is returned. On equal scores the earlier detection wins.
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
                                const PlateWindow& plate, const std::vector<Detection>& detections,
                                const std::vector<Clump>& clumps) {
    namespace fs = std::filesystem;
    std::error_code ec;

    // Frames come in increasing order: a block for a frame at or below the file's last
    // one would be refused by every reader later, so it is refused now.
    const fs::path wormsFile = where.folder / "xy_worms.bin";
    if (const auto last = LastFrameOfWormsFile(wormsFile);
        last && static_cast<long>(where.frame) <= *last) {
        return util::MakeError(util::PathToUtf8(wormsFile) + ": frame " +
                               std::to_string(where.frame) + " is not above the last frame " +
                               std::to_string(*last) + "; nothing appended");
    }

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

    const bool first = !fs::exists(wormsFile, ec) || fs::file_size(wormsFile, ec) == 0;
    const std::string block = EncodeWormsBlock(where.frame, detections, first);

    std::vector<std::pair<fs::path, std::string_view>> outputs{{samplesFile, samples},
                                                               {wormsFile, block}};
    const fs::path shapesFile = where.folder / "xy_shapes.txt";
    std::string lines;
    if (fs::exists(shapesFile, ec)) {
        const std::string prev = std::to_string(where.frame > 0 ? where.frame - 1 : 0);
        for (size_t i = 0; i < detections.size() && i < kMaxRecordsPerBlock; ++i) {
            const auto& d = detections[i];
            lines += std::to_string(where.frame) + "\t" + prev + "\t" +
                     std::to_string(fmt::ClampField(d.x)) + "\t" +
                     std::to_string(fmt::ClampField(d.y)) + "\t" + std::to_string(d.shape) + "\r\n";
        }
        if (!lines.empty()) {
            outputs.emplace_back(shapesFile, lines);
        }
    }
    std::vector<analysis::ClumpRecord> records;
    for (const auto& c : clumps) {
        records.push_back({static_cast<long>(where.frame), fmt::ClampField(c.x),
                           fmt::ClampField(c.y), c.size, c.parts, c.animals});
    }
    const std::string clumpLines = analysis::EncodeClumpLines(records);
    if (!clumpLines.empty()) {
        outputs.emplace_back(where.folder / analysis::kClumpFile, clumpLines);
    }
    // Every file is opened before any is appended to: a file that cannot be written
    // leaves all of them as they were.
    return util::AppendBlocks(outputs);
}

} // namespace nd::detect
