#pragma once
// The detector's output files in the acquisition folder: one version-2 block per frame
// in xy_worms.bin, one record of background samples per frame in xy_image.bin, lines
// in xy_shapes.txt when that log exists, and the frame's clumps in xy_clumps.txt. The
// byte layout is tracking/detection_format.h (analysis/clump_file.h for the clumps).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/gray_image.h"
#include "tools/detect/detector.h"
#include "tracking/detection_format.h"
#include "util/expected.h"

namespace nd::detect {

inline constexpr int kMaxRecordsPerBlock = tracking::kMaxRecordsPerBlock;
inline constexpr int kWormsFormatVersion = tracking::kWormsFormatVersion;

// One frame block (header, 14-byte records, trailer). In the file's first block the
// frame number's high byte gives way to the format version.
std::string EncodeWormsBlock(std::uint32_t frame, const std::vector<Detection>& detections,
                             bool firstBlockOfFile);

struct SamplePoint {
    int x, y;
};
// The sample places: first the five spots outside the plate that the image-set check
// measures, then eight points spread over the plate's background.
std::vector<SamplePoint> DefaultSamplePoints(const PlateWindow& plate, int width, int height);
// The mean gray level of the 15 x 15 neighbourhood (edge-clamped), rounded.
std::uint8_t SampleValue(const imaging::GrayView& image, SamplePoint p);

std::string EncodeSamplesHeader(const std::vector<SamplePoint>& points);
std::string EncodeSamplesRecord(std::uint32_t frame, const std::vector<std::uint8_t>& values);
// The sample points of an existing xy_image.bin; none when the file is missing, empty or
// its header is unreadable.
std::vector<SamplePoint> ReadSamplePoints(const std::filesystem::path& file);
// The frame number of the last block of an xy_worms.bin; none when the file is missing,
// empty or unreadable.
std::optional<long> LastFrameOfWormsFile(const std::filesystem::path& file);

// Keeps the surest detections when there are more than a block holds; returns how many
// were left out. The kept ones stay in their original order.
int KeepSurest(std::vector<Detection>& detections, int limit = kMaxRecordsPerBlock);

struct FrameOutputs {
    std::filesystem::path folder; // acquisition folder
    std::uint32_t frame = 0;
};
// Appends the frame's results: xy_image.bin, then xy_worms.bin (one write each), then
// xy_shapes.txt when it exists, then xy_clumps.txt when the frame has clumps; all of
// them only when every one can be written, and none when the frame is not above the
// last one in xy_worms.bin.
util::Status AppendFrameResults(const FrameOutputs& where, const imaging::GrayView& image,
                                const PlateWindow& plate, const std::vector<Detection>& detections,
                                const std::vector<Clump>& clumps = {});

} // namespace nd::detect
