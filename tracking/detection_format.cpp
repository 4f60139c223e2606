/*
 * Encodes the detector's frame blocks and background samples as byte strings and parses them back.
 * The Encode functions build a whole header, block or record from Put8 and Put16 and keep nothing
 * between calls. For reading, ParseWormsFile takes the version from byte 0 and walks the file
 * through ParseFrameBlock, whose step size comes from RecordLength and TrailerLength.
 * ParseSamplesFile instead derives its fixed record size from the sample count in the header. Both
 * check sizes before they touch the bytes, because the low-level readers do not.
 */
#include "tracking/detection_format.h"

#include <algorithm>
#include <array>

#include "util/numbers.h"

namespace nd::tracking {

using util::Expected;
using util::MakeError;

namespace {

void Put8(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
}
// High byte first, so 300 is written as 1, 44. Put8 masks its argument, which drops the bits above
// the low 16.
void Put16(std::string& out, unsigned v) {
    Put8(out, v >> 8);
    Put8(out, v);
}

} // namespace

// Goes through unsigned char because plain char may be signed: a stored 200 could otherwise come
// back as -56 and pass the tests for 128 or more. `at` must lie inside `data`.
int Byte(std::string_view data, std::size_t at) {
    return static_cast<unsigned char>(data[at]);
}

// A two-byte field of 0 .. 32767; nullopt when its first byte is 128 or more.
std::optional<int> Field16(std::string_view data, std::size_t at) {
    const int hi = Byte(data, at);
    if (hi >= 128) {
        return std::nullopt;
    }
    // The largest accepted pair is 127, 255, which gives 127 * 256 + 255 = 32767.
    return hi * 256 + Byte(data, at + 1);
}

std::string AtOffset(std::string_view fileName, std::size_t offset, std::string_view reason) {
    return std::string(fileName) + ": " + std::string(reason) + " at offset " +
           std::to_string(offset);
}

// `base` is the file offset of data[0], for the message.
util::Error FieldError(std::string_view fileName, std::size_t at, std::string_view data,
                       std::size_t base) {
    // `at` indexes `data`, while the message names the place in the file: base 54 and at 7 give
    // offset 61.
    return MakeError(AtOffset(fileName, base + at,
                              "invalid two-byte value (first byte " +
                                  std::to_string(Byte(data, at)) + " is above 127)"));
}

// Reads the record fields X .. Shape from `at` (the byte after Index).
util::Expected<DetectionRecord> ParseRecordFields(std::string_view data, std::size_t at,
                                                  std::string_view fileName, std::size_t base) {
    std::array<int, 6> values{};
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto value = Field16(data, at + 2 * k);
        if (!value) {
            return FieldError(fileName, at + 2 * k, data, base);
        }
        values[k] = *value;
    }
    // Index and Background stay 0 here. ParseFrameBlock fills them in, as Index lies before `at`
    // and Background depends on the version.
    DetectionRecord r;
    r.X = values[0];
    r.Y = values[1];
    r.Size = values[2];
    r.LengthX = values[3];
    r.LengthY = values[4];
    r.Shape = values[5];
    return r;
}

int RecordLength(int version) {
    switch (version) {
    case 0:
    case 1:
        return 13;
    case 2:
        return 14;
    default:
        // 0 marks an unknown version; the parsers test for it before using the length in any
        // arithmetic.
        return 0;
    }
}

int TrailerLength(int version) {
    return version == 0 ? 0 : 6;
}

// Version 2 with 3 records takes 6 + 14 * 3 + 6 = 54 bytes.
std::size_t BlockLength(int version, int count) {
    return kBlockHeaderLength +
           static_cast<std::size_t>(RecordLength(version)) * static_cast<std::size_t>(count) +
           static_cast<std::size_t>(TrailerLength(version));
}

int ClampField(double value) {
    // Clamped as a double, before the cast, since converting a double beyond the int range is
    // undefined. 2.5 becomes 2, 3.5 becomes 4, -3 becomes 0 and 40000 becomes 32767.
    return static_cast<int>(
        std::clamp(util::RoundHalfEven(value), 0.0, static_cast<double>(kMaxFieldValue)));
}

std::string EncodeWormsBlock(std::uint32_t frame, const std::vector<DetectionRecord>& records,
                             bool firstBlockOfFile) {
    // The count and Index are single bytes, so records past the 255th are left out.
    const std::size_t count = std::min<std::size_t>(records.size(), kMaxRecordsPerBlock);
    std::string out;
    out.reserve(BlockLength(kWormsFormatVersion, static_cast<int>(count)));
    // In a later block frame 70000 is stored as 1, 17, 112. In the first block the 1 gives way to
    // the version, and the same frame reads back as 17 * 256 + 112 = 4464.
    Put8(out, firstBlockOfFile ? kWormsFormatVersion : (frame >> 16) & 0xFF);
    Put16(out, frame & 0xFFFF);
    Put8(out, static_cast<unsigned>(count));
    // Header bytes 4 and 5, which ParseFrameBlock skips.
    Put16(out, 0);
    const auto field = [](int v) {
        return static_cast<unsigned>(std::clamp(v, 0, kMaxFieldValue));
    };
    for (std::size_t i = 0; i < count; ++i) {
        const DetectionRecord& r = records[i];
        Put8(out, static_cast<unsigned>(i + 1));
        Put16(out, field(r.X));
        Put16(out, field(r.Y));
        Put16(out, field(r.Size));
        Put16(out, field(r.LengthX));
        Put16(out, field(r.LengthY));
        Put16(out, field(r.Shape));
        // Background is one byte without the limit on a first byte, so its full range of 0 to 255
        // is usable.
        Put8(out, static_cast<unsigned>(std::clamp(r.Background, 0, 255)));
    }
    out.append(static_cast<std::size_t>(TrailerLength(kWormsFormatVersion)), '\0');
    return out;
}

// `points` must hold at most 32767 entries: the count, unlike the coordinates, is not clamped, and
// the parser rejects a first byte of 128 or more.
std::string EncodeSamplesHeader(const std::vector<std::pair<int, int>>& points) {
    std::string out;
    Put16(out, static_cast<unsigned>(points.size()));
    for (const auto& [a, b] : points) {
        Put16(out, static_cast<unsigned>(std::clamp(a, 0, kMaxFieldValue)));
        Put16(out, static_cast<unsigned>(std::clamp(b, 0, kMaxFieldValue)));
    }
    return out;
}

// `values` must have as many entries as the header announced. The record stores no length of its
// own, and the parser steps through the file by 2 + N bytes.
std::string EncodeSamplesRecord(std::uint32_t frame, const std::vector<std::uint8_t>& values) {
    std::string out;
    Put16(out, frame & 0xFFFF);
    for (auto v : values) {
        Put8(out, v);
    }
    return out;
}

// Error offsets and the frame number rule for offset 0 both count from the start of `data`, so a
// slice beginning at a later block would lose the high byte of its frame number.
Expected<std::optional<FrameBlock>> ParseFrameBlock(std::string_view data, std::size_t offset,
                                                    int version, std::string_view fileName,
                                                    bool keepRecords) {
    const std::size_t recordLength = static_cast<std::size_t>(RecordLength(version));
    if (recordLength == 0) {
        return MakeError(std::string(fileName) + ": unknown format version " +
                         std::to_string(version));
    }
    // The size is tested twice: here so that the count can be read, and again below once the count
    // gives the full block length.
    if (offset + 6 > data.size()) {
        return std::optional<FrameBlock>{};
    }
    FrameBlock block;
    block.offset = offset;
    block.frame = (offset == 0 ? 0L : Byte(data, offset) * 65536L) + Byte(data, offset + 1) * 256L +
                  Byte(data, offset + 2);
    block.count = Byte(data, offset + 3);
    const std::size_t length = 6 + recordLength * static_cast<std::size_t>(block.count) +
                               static_cast<std::size_t>(TrailerLength(version));
    if (offset + length > data.size()) {
        return std::optional<FrameBlock>{};
    }
    if (!keepRecords) {
        // Visits the fields in the same order as ParseRecordFields, so both modes report the same
        // first bad offset.
        for (int k = 0; k < block.count; ++k) {
            const std::size_t at = offset + 6 + recordLength * static_cast<std::size_t>(k);
            for (std::size_t field = 0; field < 6; ++field) {
                if (Byte(data, at + 1 + 2 * field) >= 128) {
                    return FieldError(fileName, at + 1 + 2 * field, data);
                }
            }
        }
        return std::optional<FrameBlock>(std::move(block));
    }
    block.records.reserve(static_cast<std::size_t>(block.count));
    for (int k = 0; k < block.count; ++k) {
        // Index is the byte at `at`, the six fields fill at + 1 to at + 12, and version 2 adds
        // Background at at + 13.
        const std::size_t at = offset + 6 + recordLength * static_cast<std::size_t>(k);
        auto record = ParseRecordFields(data, at + 1, fileName);
        if (!record) {
            return MakeError(record.error());
        }
        record->Index = Byte(data, at);
        if (version == 2) {
            record->Background = Byte(data, at + 13);
        }
        block.records.push_back(*record);
    }
    return std::optional<FrameBlock>(std::move(block));
}

Expected<WormsFile> ParseWormsFile(std::string_view data, std::string_view fileName,
                                   bool keepRecords) {
    WormsFile file;
    if (data.empty()) {
        return MakeError(std::string(fileName) + ": empty file, no format version");
    }
    file.version = Byte(data, 0);
    if (file.version == 255) {
        return MakeError(std::string(fileName) +
                         ": single-frame form (version 255) holds no frame blocks");
    }
    if (RecordLength(file.version) == 0) {
        return MakeError(std::string(fileName) + ": unknown format version " +
                         std::to_string(file.version) + " at offset 0");
    }
    std::size_t offset = 0;
    while (offset < data.size()) {
        auto block = ParseFrameBlock(data, offset, file.version, fileName, keepRecords);
        if (!block) {
            return MakeError(block.error());
        }
        // In a whole file an incomplete block is an error, not a reason to wait. With 4 or 5 bytes
        // left the count is still readable, so even a block of 0 records is reported as running
        // past the end; with 3 or fewer the header message is used.
        if (!*block) {
            const int count = offset + 3 < data.size() ? Byte(data, offset + 3) : -1;
            std::string reason = count < 0 ? "block header cut short"
                                           : "block of " + std::to_string(count) +
                                                 " records runs past the end of the file (" +
                                                 std::to_string(data.size()) + " bytes)";
            return MakeError(AtOffset(fileName, offset, reason));
        }
        const std::size_t length = 6 +
                                   static_cast<std::size_t>(RecordLength(file.version)) *
                                       static_cast<std::size_t>((*block)->count) +
                                   static_cast<std::size_t>(TrailerLength(file.version));
        file.blocks.push_back(std::move(**block));
        // A block has at least its 6 header bytes, so the loop moves forward even when the count
        // is 0.
        offset += length;
    }
    return file;
}

Expected<SamplesFile> ParseSamplesFile(std::string_view data, std::string_view fileName) {
    SamplesFile file;
    if (data.size() <= 1) {
        return file;
    }
    const auto n = Field16(data, 0);
    if (!n) {
        return FieldError(fileName, 0, data);
    }
    file.sampleCount = *n;
    // Each position is two fields of two bytes, so 3 samples need 2 + 4 * 3 = 14 bytes.
    const std::size_t headerLength = 2 + 4 * static_cast<std::size_t>(*n);
    if (data.size() < headerLength) {
        return MakeError(AtOffset(fileName, data.size(),
                                  "file ends inside its header of " + std::to_string(*n) +
                                      " sample positions (" + std::to_string(headerLength) +
                                      " bytes needed)"));
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(*n); ++k) {
        const std::size_t at = 2 + 4 * k;
        const auto a = Field16(data, at);
        if (!a) {
            return FieldError(fileName, at, data);
        }
        const auto b = Field16(data, at + 2);
        if (!b) {
            return FieldError(fileName, at + 2, data);
        }
        file.points.emplace_back(*a, *b);
    }
    // Without samples a record would be a bare frame number, so bytes after the header are
    // ignored.
    if (*n == 0) {
        return file;
    }
    const std::size_t recordLength = 2 + static_cast<std::size_t>(*n);
    std::size_t at = headerLength;
    while (at < data.size()) {
        // With N = 3 a record has 5 bytes: in a 26-byte file records start at 14 and 19, and the 2
        // bytes from offset 24 are the truncated tail. The frames read so far are kept.
        if (at + recordLength > data.size()) {
            file.truncatedTail = true;
            file.tailOffset = at;
            break;
        }
        const auto frame = Field16(data, at);
        // Reading ends here even if more whole records follow.
        if (!frame) {
            file.invalidFrame = true;
            file.tailOffset = at;
            break;
        }
        SampleFrame record;
        record.frame = *frame;
        record.offset = at;
        // Copied as unsigned bytes, so samples above 127 keep their value and the record does not
        // depend on `data` staying alive.
        record.values.assign(
            reinterpret_cast<const std::uint8_t*>(data.data() + at + 2),
            reinterpret_cast<const std::uint8_t*>(data.data() + at + recordLength));
        file.frames.push_back(std::move(record));
        at += recordLength;
    }
    return file;
}

} // namespace nd::tracking
