#include "tracking/detection_files.h"

#include <array>
#include <filesystem>
#include <fstream>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::tracking {

namespace {

using util::Expected;
using util::MakeError;

constexpr int kMaxIndex = 1001;

int Byte(std::string_view data, std::size_t at) {
    return static_cast<unsigned char>(data[at]);
}

// A two-byte field of 0 .. 32767; nullopt when its first byte is 128 or more.
std::optional<int> Field16(std::string_view data, std::size_t at) {
    const int hi = Byte(data, at);
    if (hi >= 128) {
        return std::nullopt;
    }
    return hi * 256 + Byte(data, at + 1);
}

std::string At(std::string_view fileName, std::size_t offset, std::string_view reason) {
    return std::string(fileName) + ": " + std::string(reason) + " at offset " +
           std::to_string(offset);
}

// `base` is the file offset of data[0], for the message.
util::Error FieldError(std::string_view fileName, std::size_t at, std::string_view data,
                       std::size_t base = 0) {
    return MakeError(At(fileName, base + at,
                        "invalid two-byte value (first byte " + std::to_string(Byte(data, at)) +
                            " is above 127)"));
}

// Reads the record fields X .. Shape from `at` (the byte after Index).
util::Expected<DetectionRecord> ParseFields(std::string_view data, std::size_t at,
                                            std::string_view fileName, std::size_t base = 0) {
    std::array<int, 6> values{};
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto value = Field16(data, at + 2 * k);
        if (!value) {
            return FieldError(fileName, at + 2 * k, data, base);
        }
        values[k] = *value;
    }
    DetectionRecord r;
    r.X = values[0];
    r.Y = values[1];
    r.Size = values[2];
    r.LengthX = values[3];
    r.LengthY = values[4];
    r.Shape = values[5];
    return r;
}

} // namespace

int RecordLength(int version) {
    switch (version) {
    case 0:
    case 1:
        return 13;
    case 2:
        return 14;
    default:
        return 0;
    }
}

int TrailerLength(int version) {
    return version == 0 ? 0 : 6;
}

std::vector<DetectionRecord> UsableDetections(const FrameBlock& block) {
    std::vector<std::optional<DetectionRecord>> slots(static_cast<std::size_t>(block.count));
    for (const auto& r : block.records) {
        if (r.Index < 1 || r.Index > kMaxIndex) {
            continue;
        }
        const auto slot = static_cast<std::size_t>(r.Index - 1);
        if (slot < slots.size()) {
            slots[slot] = r;
        }
    }
    std::vector<DetectionRecord> usable;
    usable.reserve(slots.size());
    for (const auto& s : slots) {
        if (s && s->X > 0 && s->Y > 0) {
            usable.push_back(*s);
        }
    }
    return usable;
}

Expected<std::optional<FrameBlock>> ParseFrameBlock(std::string_view data, std::size_t offset,
                                                    int version, std::string_view fileName,
                                                    bool keepRecords) {
    const std::size_t recordLength = static_cast<std::size_t>(RecordLength(version));
    if (recordLength == 0) {
        return MakeError(std::string(fileName) + ": unknown format version " +
                         std::to_string(version));
    }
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
        const std::size_t at = offset + 6 + recordLength * static_cast<std::size_t>(k);
        auto record = ParseFields(data, at + 1, fileName);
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
        if (!*block) {
            const int count = offset + 3 < data.size() ? Byte(data, offset + 3) : -1;
            std::string reason = count < 0 ? "block header cut short"
                                           : "block of " + std::to_string(count) +
                                                 " records runs past the end of the file (" +
                                                 std::to_string(data.size()) + " bytes)";
            return MakeError(At(fileName, offset, reason));
        }
        const std::size_t length = 6 +
                                   static_cast<std::size_t>(RecordLength(file.version)) *
                                       static_cast<std::size_t>((*block)->count) +
                                   static_cast<std::size_t>(TrailerLength(file.version));
        file.blocks.push_back(std::move(**block));
        offset += length;
    }
    return file;
}

Expected<WormsFile> ReadWormsFile(const std::string& acquisitionFolder) {
    const auto path = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kWormsFile));
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return MakeError(util::PathToUtf8(path) + ": file not found");
    }
    auto data = util::ReadFile(path);
    if (!data) {
        return MakeError(data.error());
    }
    return ParseWormsFile(*data, util::PathToUtf8(path));
}

Expected<FrameDetections> ReadNextFrameDetections(const std::string& acquisitionFolder,
                                                  long position) {
    FrameDetections result;
    result.nextPosition = position;
    const auto path = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kWormsFile));
    std::ifstream in(path, std::ios::binary);
    if (!in || position < 1) {
        return result;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<long>(in.tellg());
    if (size < 0 || position > size) {
        return result;
    }
    const auto offset = static_cast<std::size_t>(position - 1);
    std::string header(6, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(header.data(), 6)) {
        return result; // header still being written
    }
    const std::size_t count = static_cast<unsigned char>(header[3]);
    const std::size_t length = 6 + 14 * count + 6;
    if (offset + length > static_cast<std::size_t>(size)) {
        return result; // the detector has not finished this block
    }
    // Parse the block alone, keeping offsets in the messages relative to the file.
    std::string block(length, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(block.data(), static_cast<std::streamsize>(length))) {
        return result;
    }
    const std::string name = util::PathToUtf8(path);
    const std::string_view view(block);
    FrameBlock parsed;
    parsed.offset = offset;
    // The file's first byte is the version, not the high byte of the frame number.
    parsed.frame =
        (offset == 0 ? 0L : Byte(view, 0) * 65536L) + Byte(view, 1) * 256L + Byte(view, 2);
    parsed.count = static_cast<int>(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = 6 + 14 * k;
        auto record = ParseFields(view, at + 1, name, offset);
        if (!record) {
            return MakeError(record.error());
        }
        record->Index = Byte(view, at);
        record->Background = Byte(view, at + 13);
        parsed.records.push_back(*record);
    }
    result.frame = parsed.frame;
    result.count = parsed.count;
    result.records = UsableDetections(parsed);
    result.nextPosition = position + static_cast<long>(length);
    return result;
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
    const std::size_t headerLength = 2 + 4 * static_cast<std::size_t>(*n);
    if (data.size() < headerLength) {
        return MakeError(At(fileName, data.size(),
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
    if (*n == 0) {
        return file;
    }
    const std::size_t recordLength = 2 + static_cast<std::size_t>(*n);
    std::size_t at = headerLength;
    while (at < data.size()) {
        if (at + recordLength > data.size()) {
            file.truncatedTail = true;
            file.tailOffset = at;
            break;
        }
        const auto frame = Field16(data, at);
        if (!frame) {
            file.invalidFrame = true;
            file.tailOffset = at;
            break;
        }
        SampleFrame record;
        record.frame = *frame;
        record.offset = at;
        record.values.assign(
            reinterpret_cast<const std::uint8_t*>(data.data() + at + 2),
            reinterpret_cast<const std::uint8_t*>(data.data() + at + recordLength));
        file.frames.push_back(std::move(record));
        at += recordLength;
    }
    return file;
}

util::Status ResetShapeLog(const std::string& acquisitionFolder) {
    const auto path = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kShapeLogFile));
    return util::WriteFileAtomic(path, "#Frame\t#Prev_Frame\tX\tY\tShape\r\n");
}

namespace {

std::string Num(double value) {
    return util::FormatDefault(value, '.');
}

// Writes an export whole beside the binary file, then tells the operator and opens it.
Expected<std::string> Publish(const std::string& acquisitionFolder, const char* csvName,
                              const std::string& text, const std::string& message,
                              const ExportServices& services) {
    const std::string csvPath = util::JoinPath(acquisitionFolder, csvName);
    auto written = util::WriteFileAtomic(util::PathFromUtf8(csvPath), text);
    if (!written) {
        return MakeError(written.error());
    }
    if (services.tell) {
        services.tell(message);
    }
    if (services.openInBrowser) {
        services.openInBrowser(csvPath);
    }
    return csvPath;
}

} // namespace

Expected<std::string> ExportDetectionsCsv(const std::string& acquisitionFolder,
                                          const ExportServices& services) {
    const auto binPath = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kWormsFile));
    std::error_code ec;
    if (!std::filesystem::exists(binPath, ec)) {
        return std::string();
    }
    auto data = util::ReadFile(binPath);
    if (!data) {
        return MakeError(data.error());
    }
    const std::string name = util::PathToUtf8(binPath);
    const std::string_view bytes = *data;
    if (bytes.empty()) {
        return MakeError(name + ": empty file, no format version");
    }
    const int version = Byte(bytes, 0);
    util::LineWriter out;
    if (version == 255) {
        out.line("#Frame,Count,X,Y,Size,LengthX,LengthY,Shape");
        std::int64_t firstFrame = -1;
        int rows = 0;
        for (std::size_t at = 0; at < bytes.size() && rows < 1000; at += 17) {
            if (Byte(bytes, at) != 255) {
                break;
            }
            if (at + 17 > bytes.size()) {
                return MakeError(At(name, at, "record cut short (17 bytes needed)"));
            }
            const std::int64_t frame = (std::int64_t{Byte(bytes, at + 1)} << 24) |
                                       (Byte(bytes, at + 2) << 16) | (Byte(bytes, at + 3) << 8) |
                                       Byte(bytes, at + 4);
            if (firstFrame < 0) {
                firstFrame = frame;
            } else if (frame != firstFrame) {
                break;
            }
            auto r = ParseFields(bytes, at + 5, name);
            if (!r) {
                return MakeError(r.error());
            }
            const int running = (rows == 0 && r->X == 0 && r->Y == 0) ? 0 : rows + 1;
            out.line(Num(static_cast<double>(frame)) + "," + Num(running) + "," + Num(r->X) + "," +
                     Num(r->Y) + "," + Num(r->Size) + "," + Num(r->LengthX) + "," +
                     Num(r->LengthY) + "," + Num(r->Shape));
            ++rows;
        }
    } else {
        auto file = ParseWormsFile(bytes, name);
        if (!file) {
            return MakeError(file.error());
        }
        out.line(version == 2 ? "#Frame,Count,X,Y,Size,LengthX,LengthY,Shape,background"
                              : "#Frame,Count,X,Y,Size,LengthX,LengthY,Shape");
        for (const auto& block : file->blocks) {
            for (const auto& r : block.records) {
                std::string row = Num(static_cast<double>(block.frame)) + "," + Num(r.Index) + "," +
                                  Num(r.X) + "," + Num(r.Y) + "," + Num(r.Size) + "," +
                                  Num(r.LengthX) + "," + Num(r.LengthY) + "," + Num(r.Shape);
                if (version == 2) {
                    row += "," + Num(r.Background);
                }
                out.line(row);
            }
        }
    }
    return Publish(acquisitionFolder, "xy_worms.csv", out.text(),
                   "Exporting xy_worms.bin File to ascii finished", services);
}

Expected<std::string> ExportSamplesCsv(const std::string& acquisitionFolder,
                                       const ExportServices& services) {
    const auto binPath = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kImageFile));
    std::error_code ec;
    if (!std::filesystem::exists(binPath, ec)) {
        return std::string();
    }
    auto data = util::ReadFile(binPath);
    if (!data) {
        return MakeError(data.error());
    }
    const std::string name = util::PathToUtf8(binPath);
    auto file = ParseSamplesFile(*data, name);
    if (!file) {
        return MakeError(file.error());
    }
    if (file->invalidFrame) {
        return FieldError(name, file->tailOffset, *data);
    }
    if (file->truncatedTail) {
        return MakeError(At(name, file->tailOffset, "frame record cut short"));
    }
    util::LineWriter out;
    if (file->sampleCount >= 1) {
        std::string first = Num(file->sampleCount);
        for (const auto& [a, b] : file->points) {
            first += "," + Num(a) + ";" + Num(b);
        }
        out.line(first);
        for (const auto& record : file->frames) {
            std::string row = Num(record.frame);
            for (const auto v : record.values) {
                row += "," + Num(v);
            }
            out.line(row);
        }
    }
    return Publish(acquisitionFolder, "xy_image.csv", out.text(),
                   "Exporting xy_image.bin File to ascii finished", services);
}

} // namespace nd::tracking
