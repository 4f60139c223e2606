#pragma once
// The one definition of the detector's binary files, xy_worms.bin and xy_image.bin:
// their constants, the writers the detector appends with and the parsers the trackers,
// the exports and the bad-frame filter read with. Multi-byte numbers are big-endian;
// two-byte fields hold 0 ... 32767, as a first byte of 128 or more is invalid.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/expected.h"

namespace nd::tracking {

inline constexpr int kWormsFormatVersion = 2; // the version the detector writes
inline constexpr int kMaxRecordsPerBlock = 255;
inline constexpr int kBlockHeaderLength = 6;
inline constexpr int kMaxFieldValue = 32767;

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

// Record length of a multi-frame version (13 or 14), or 0 for other versions.
int RecordLength(int version);
// Bytes after the records of a block (0 for version 0, 6 for versions 1 and 2).
int TrailerLength(int version);
// Header, C records and trailer.
std::size_t BlockLength(int version, int count);

// --- writing (the detector) ---

// A measure as a two-byte field: rounded half to even and kept within 0 ... 32767, so
// its first byte stays below 128.
int ClampField(double value);
// One version-2 block holding the first 255 records (Index is written as 1, 2, ...;
// every field clamped). In the file's first block the frame number's high byte gives
// way to the format version.
std::string EncodeWormsBlock(std::uint32_t frame, const std::vector<DetectionRecord>& records,
                             bool firstBlockOfFile);
// xy_image.bin: the header (N, then N positions) written once to a new or empty file, and
// one record (frame number, N values) per frame.
std::string EncodeSamplesHeader(const std::vector<std::pair<int, int>>& points);
std::string EncodeSamplesRecord(std::uint32_t frame, const std::vector<std::uint8_t>& values);

// --- reading ---

int Byte(std::string_view data, std::size_t at);
// A two-byte field of 0 .. 32767; nullopt when its first byte is 128 or more.
std::optional<int> Field16(std::string_view data, std::size_t at);
// "<file>: <reason> at offset <n>".
std::string AtOffset(std::string_view fileName, std::size_t offset, std::string_view reason);
// The error of an out-of-range field at data[at]; `base` is the file offset of data[0].
util::Error FieldError(std::string_view fileName, std::size_t at, std::string_view data,
                       std::size_t base = 0);
// Reads the record fields X .. Shape from `at` (the byte after Index).
util::Expected<DetectionRecord> ParseRecordFields(std::string_view data, std::size_t at,
                                                  std::string_view fileName, std::size_t base = 0);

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

} // namespace nd::tracking
