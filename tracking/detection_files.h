#pragma once
// The detector's binary outputs in an acquisition folder: xy_worms.bin (the blobs found
// in every frame) and xy_image.bin (background samples per frame), the shape log header,
// and the two text exports. The program only reads the binary files; the detector
// appends to them while a recording runs, so a reader must never take a block that is
// still being written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/detection_format.h"
#include "util/expected.h"

namespace nd::tracking {

inline constexpr const char* kWormsFile = "xy_worms.bin";
inline constexpr const char* kImageFile = "xy_image.bin";
inline constexpr const char* kShapeLogFile = "xy_shapes.txt";

// The detections the trackers use from one block: a fresh table of slots filled by
// Index (records with Index 0 or above 1001 are dropped, a later record replaces an
// earlier one with the same Index), slots 0 .. C-1 that hold X > 0 and Y > 0, in slot
// order.
std::vector<DetectionRecord> UsableDetections(const FrameBlock& block);

// What ReadNextFrameDetections returns.
struct FrameDetections {
    long frame = -1;                      // -1: no complete block at the read position (yet)
    int count = 0;                        // C of the block
    std::vector<DetectionRecord> records; // UsableDetections of the block
    long nextPosition = 1;                // the new read position P (1 = first byte)
};

// The live tracker's source: reads the block at position P (counted from 1) as
// version 2, whatever the file's version byte says. A missing file, P at or past the
// end, or a block whose 6 + 14*C + 6 bytes are not all present yet gives frame -1 and P
// unchanged. A complete block with an invalid field is an error (P unchanged).
util::Expected<FrameDetections> ReadNextFrameDetections(const std::string& acquisitionFolder,
                                                        long position);

// Reads folder/xy_worms.bin whole (see ParseWormsFile).
util::Expected<WormsFile> ReadWormsFile(const std::string& acquisitionFolder);

// Rewrites folder/xy_shapes.txt with its header line only.
util::Status ResetShapeLog(const std::string& acquisitionFolder);

// How the exports talk to the operator: a message and the file browser.
struct ExportServices {
    std::function<void(const std::string& text)> tell;
    std::function<bool(const std::string& path)> openInBrowser;
};

// "Convert xy_worms.bin to text": writes folder/xy_worms.csv. Returns the CSV path, or
// an empty text when there is no xy_worms.bin (nothing happens then). Bad input is an
// error and writes no file.
util::Expected<std::string> ExportDetectionsCsv(const std::string& acquisitionFolder,
                                                const ExportServices& services = {});
// "Convert xy_image.bin to text": writes folder/xy_image.csv (same conventions).
util::Expected<std::string> ExportSamplesCsv(const std::string& acquisitionFolder,
                                             const ExportServices& services = {});

} // namespace nd::tracking
