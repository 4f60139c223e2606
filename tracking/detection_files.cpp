/*
 * Reads and exports an acquisition's binary recordings, either whole or one frame block at a time
 * while the detector is still appending. Both reading paths work on byte offsets: the whole-file
 * path hands the bytes to the shared parser, while the block reader keeps no state and relies on
 * the caller passing back the position it returned last time. The two exporters check and format
 * everything in memory first and then share one publishing step, so bad input yields an error
 * before any CSV is written.
 */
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

} // namespace

// Places each record in the slot of its one-based Index, so the result comes out in index order
// whatever the record order, and a repeated index keeps the last record. Slots left empty and
// detections with X or Y at zero or below are dropped, so the list can be shorter than the block's
// count and a position in it is not Index - 1.
std::vector<DetectionRecord> UsableDetections(const FrameBlock& block) {
    std::vector<std::optional<DetectionRecord>> slots(static_cast<std::size_t>(block.count));
    for (const auto& r : block.records) {
        if (r.Index < 1 || r.Index > kMaxIndex) {
            continue;
        }
        // The index must also fit the block's own count: with a count of 3, index 3 goes to slot 2
        // and index 4 is ignored.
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

Expected<WormsFile> ReadWormsFile(const std::string& acquisitionFolder) {
    const auto path = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kWormsFile));
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as absent and
    // gets the same message.
    if (!std::filesystem::exists(path, ec)) {
        return MakeError(util::PathToUtf8(path) + ": file not found");
    }
    auto data = util::ReadFile(path);
    if (!data) {
        return MakeError(data.error());
    }
    return ParseWormsFile(*data, util::PathToUtf8(path));
}

// Takes a one-based byte position. When no complete block is there yet, it returns the same
// position as nextPosition and no error, so the caller can simply ask again later; only a record
// that fails to parse is an error.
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
    // A position of size + 1 is the normal state once every block has been consumed, and it means
    // nothing new. A failed tellg gives -1 and ends here as well.
    if (size < 0 || position > size) {
        return result;
    }
    const auto offset = static_cast<std::size_t>(position - 1);
    std::string header(6, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(header.data(), 6)) {
        return result; // header still being written
    }
    // Without the unsigned cast, a count above 127 could turn negative where char is signed and
    // become a huge size.
    const std::size_t count = static_cast<unsigned char>(header[3]);
    // Six header bytes, 14 per detection and six closing bytes: two detections make 40 bytes, so a
    // block read at position 1 moves the next position to 41.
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
        // The shared field parser covers the 12 bytes between the index byte and the background
        // byte, so those two are filled in separately below.
        auto record = ParseRecordFields(view, at + 1, name, offset);
        if (!record) {
            return MakeError(record.error());
        }
        record->Index = Byte(view, at);
        record->Background = Byte(view, at + 13);
        parsed.records.push_back(*record);
    }
    result.frame = parsed.frame;
    // This is the count stated in the block, which can exceed the number of usable records.
    result.count = parsed.count;
    result.records = UsableDetections(parsed);
    result.nextPosition = position + static_cast<long>(length);
    return result;
}

// Replaces any earlier log with the heading line alone.
util::Status ResetShapeLog(const std::string& acquisitionFolder) {
    const auto path = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kShapeLogFile));
    return util::WriteFileAtomic(path, "#Frame\t#Prev_Frame\tX\tY\tShape\r\n");
}

namespace {

// The decimal mark is fixed to a point because the comma separates the columns.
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
    // Both services are optional, and they run only once the file has been written.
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
        // No recording is not a failure here, unlike in ReadWormsFile: the caller gets an empty
        // path and nothing is published.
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
        // This format has no blocks, just 17-byte records that each start with 255 and carry their
        // own frame number. Only the records of the first frame are exported, at most 1000 of
        // them.
        for (std::size_t at = 0; at < bytes.size() && rows < 1000; at += 17) {
            if (Byte(bytes, at) != 255) {
                break;
            }
            // Checked after the marker, so other trailing bytes end the export quietly while a
            // started but incomplete record is an error.
            if (at + 17 > bytes.size()) {
                return MakeError(AtOffset(name, at, "record cut short (17 bytes needed)"));
            }
            // The top byte is widened before shifting, since 128 or more shifted by 24 bits does
            // not fit a 32-bit int.
            const std::int64_t frame = (std::int64_t{Byte(bytes, at + 1)} << 24) |
                                       (Byte(bytes, at + 2) << 16) | (Byte(bytes, at + 3) << 8) |
                                       Byte(bytes, at + 4);
            if (firstFrame < 0) {
                firstFrame = frame;
            } else if (frame != firstFrame) {
                break;
            }
            auto r = ParseRecordFields(bytes, at + 5, name);
            if (!r) {
                return MakeError(r.error());
            }
            // The records hold no index, so rows are numbered from 1; a first record at 0,0 is
            // numbered 0, and a record after it still gets 2.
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
        // Records are written as stored, without the filtering of UsableDetections, so detections
        // at zero coordinates appear too.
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
    // Either kind of damage rejects the whole export, even if the frames before it were readable.
    if (file->invalidFrame) {
        return FieldError(name, file->tailOffset, *data);
    }
    if (file->truncatedTail) {
        return MakeError(AtOffset(name, file->tailOffset, "frame record cut short"));
    }
    util::LineWriter out;
    // The first line holds the sample count and then the points as pairs: two points 10,20 and
    // 30,40 give "2,10;20,30;40". Each later line is a frame number followed by its values. With
    // no samples these lines are skipped, but the CSV is still published.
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
