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

#include "util/expected.h"

namespace nd::tracking {

inline constexpr const char* kWormsFile = "xy_worms.bin";
inline constexpr const char* kImageFile = "xy_image.bin";
inline constexpr const char* kShapeLogFile = "xy_shapes.txt";

// One blob found by the detector in one frame.
struct DetectionRecord {
    int Index = 0; // 1-based number of the record within its frame
    int X = 0;     // 0, 0 means no blob
    int Y = 0;
    int Size = 0;
    int LengthX = 0;
    int LengthY = 0;
    std::int32_t Shape = 0;
    int Background = 0; // version 2 only
};

// One frame block of the multi-frame form (versions 0, 1, 2).
struct FrameBlock {
    long frame = 0;
    int count = 0;                        // C, the raw record count of the block
    std::size_t offset = 0;               // byte offset of the block in the file (0 = first byte)
    std::vector<DetectionRecord> records; // all C records as stored, in file order
};

// The detections the trackers use from one block: a fresh table of slots filled by
// Index (records with Index 0 or above 1001 are dropped, a later record replaces an
// earlier one with the same Index), slots 0 .. C-1 that hold X > 0 and Y > 0, in slot
// order.
std::vector<DetectionRecord> UsableDetections(const FrameBlock& block);

// Record length of a multi-frame version (13 or 14), or 0 for other versions.
int RecordLength(int version);
// Bytes after the records of a block (0 for version 0, 6 for versions 1 and 2).
int TrailerLength(int version);

// Parses one block at byte offset `offset` of `data`, laid out as `version` (0, 1 or 2).
// The first block of a file (offset 0) takes its frame number from bytes 1-2 only, as
// byte 0 is the version. Returns nullopt when the block is not yet complete; an error
// when a two-byte field of a record is out of range (first byte 128 or more). Without
// `keepRecords` the records are checked but not returned.
util::Expected<std::optional<FrameBlock>> ParseFrameBlock(std::string_view data, std::size_t offset,
                                                          int version, std::string_view fileName,
                                                          bool keepRecords = true);

// A whole xy_worms.bin in the multi-frame form. A truncated block, a record count that
// runs past the end of the file or an out-of-range field is an error naming the file
// and the byte offset; version 255 and unknown versions are errors as well. Frame
// numbers are kept as stored (the trackers check their order).
struct WormsFile {
    int version = 0;
    std::vector<FrameBlock> blocks;
};
// With `keepRecords` false every record is still checked, but the blocks come back with
// their headers only (ParseFrameBlock reads a block's records when needed).
util::Expected<WormsFile> ParseWormsFile(std::string_view data, std::string_view fileName,
                                         bool keepRecords = true);
util::Expected<WormsFile> ReadWormsFile(const std::string& acquisitionFolder);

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

// xy_image.bin: N samples per frame, their positions, and one record per frame.
struct SampleFrame {
    int frame = 0;
    std::size_t offset = 0;
    std::vector<std::uint8_t> values; // N values
};
struct SamplesFile {
    int sampleCount = 0;                     // N
    std::vector<std::pair<int, int>> points; // N positions (a, b)
    std::vector<SampleFrame> frames;         // complete records in file order
    bool truncatedTail = false;              // the last record was incomplete
    bool invalidFrame = false;               // a frame number's first byte was 128+
    std::size_t tailOffset = 0;              // where reading stopped early
};
// Reads the complete frame records (frame numbers as stored; no limit), stopping at an
// incomplete record or at a frame number whose first byte is 128 or more (both noted).
// A file of one byte or none has N = 0. A file shorter than 2 + 4N bytes, or a sample
// count or position whose first byte is 128 or more, is an error naming file and offset.
util::Expected<SamplesFile> ParseSamplesFile(std::string_view data, std::string_view fileName);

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
