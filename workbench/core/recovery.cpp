/*
 * Measures how much of a cut-off run's files is whole and moves the rest into cut_off/. One
 * function finds the whole detection blocks both for the progress notice and for choosing where to
 * cut, so the two agree on what counts as processed. The cutting goes through the frames, then the
 * detection file, then the track file, and stops at the first error with the earlier cuts left in
 * place. Frames are moved out whole, while the other two files lose only their tail.
 */
#include "workbench/core/recovery.h"

#include <filesystem>
#include <system_error>

#include "store/run_marks.h"
#include "tracking/detection_files.h"
#include "tracking/detection_format.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::workbench {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTrailsFile = "worm_trails.csv";

// The length of the whole blocks at the start of xy_worms.bin's bytes.
std::size_t WholeBlocks(const std::string& data, int* blocks) {
    *blocks = 0;
    // The empty test has to come first, since there would be no byte 0 to read. A version byte
    // with record length 0 gives no way to measure a block, so the whole file then counts as tail.
    if (data.empty() || tracking::RecordLength(tracking::Byte(data, 0)) == 0) {
        return 0;
    }
    // The first block's version byte serves for the whole file. The walk still starts at offset 0,
    // because that byte is part of the first block and not a separate header.
    const int version = tracking::Byte(data, 0);
    std::size_t offset = 0;
    while (offset < data.size()) {
        auto block = tracking::ParseFrameBlock(data, offset, version, tracking::kWormsFile, false);
        if (!block || !*block) {
            break; // cut short, or spoilt from here on: what follows is not a whole block
        }
        // For example, with whole blocks ending at 400, 900 and 1300 in a file of 1500 bytes, the
        // result is 1300 with *blocks at 3, and the last 200 bytes are the tail.
        offset += tracking::BlockLength(version, (*block)->count);
        ++*blocks;
    }
    return offset;
}

// Whether a frame file is a whole picture: a JPEG starts with its start marker and a
// whole one ends with its end marker; a cut one (or one the power cut left as zeros)
// does not.
bool WholePicture(const fs::path& frame) {
    auto bytes = util::ReadFile(frame);
    // Four bytes are the least that can hold both markers without overlap. A file that cannot be
    // read also counts as not whole.
    if (!bytes || bytes->size() < 4) {
        return false;
    }
    const auto& b = *bytes;
    // char may be signed, and then a 0xFF byte would compare as -1 and match no marker.
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    return u(0) == 0xFF && u(1) == 0xD8 && u(b.size() - 2) == 0xFF && u(b.size() - 1) == 0xD9;
}

// Moves the bytes of `path` from `keep` on into cut_off/, then cuts the file there.
util::Status CutFile(const fs::path& folder, const fs::path& path, const std::string& data,
                     std::size_t keep) {
    const fs::path aside = folder / kCutOffFolder;
    std::error_code ec;
    fs::create_directories(aside, ec);
    if (ec) {
        return util::MakeError(
            util::DescribeFileError(aside, "cannot be created: " + ec.message()));
    }
    // Every cut of a file is kept, one after another.
    if (auto s = util::AppendBlock(aside / (path.filename().string() + ".removed"),
                                   std::string_view(data).substr(keep));
        !s) {
        return s;
    }
    // The tail is already in cut_off/ when the file is shortened, so a failure at either step
    // loses no bytes. If this write fails, a later attempt appends the same tail there again.
    return util::WriteFileAtomic(path, std::string_view(data).substr(0, keep));
}

} // namespace

RunProgress ReadRunProgress(const std::string& acquisitionFolder) {
    RunProgress progress;
    const fs::path folder = util::PathFromUtf8(acquisitionFolder);
    progress.framesRecorded = store::FramesRecorded(acquisitionFolder);
    // A missing or unreadable detection file leaves framesProcessed at 0.
    if (auto data = util::ReadFile(folder / tracking::kWormsFile)) {
        WholeBlocks(*data, &progress.framesProcessed);
    }
    return progress;
}

std::string CutOffNotice(const std::string& acquisitionFolder) {
    if (!store::IsCutOff(acquisitionFolder)) {
        return {};
    }
    const auto p = ReadRunProgress(acquisitionFolder);
    return acquisitionFolder + " was cut off (a crash, a kill or a power cut) with " +
           std::to_string(p.framesRecorded) + " frames recorded, " +
           std::to_string(p.framesProcessed) + " processed: nemacli recover finishes it";
}

util::Expected<std::vector<CutBack>> CutBackHalfWrittenFiles(const std::string& acquisitionFolder) {
    const fs::path folder = util::PathFromUtf8(acquisitionFolder);
    std::vector<CutBack> cuts;
    std::error_code ec;

    // The cut frames are listed first and moved afterwards, because a directory iterator gives no
    // guarantee about entries that change while it runs.
    std::vector<fs::path> cutFrames;
    for (const auto& e : fs::directory_iterator(folder / "img", ec)) {
        if (e.path().extension() == ".jpg" && !WholePicture(e.path())) {
            cutFrames.push_back(e.path());
        }
    }
    for (const auto& frame : cutFrames) {
        const fs::path aside = folder / kCutOffFolder / "img";
        fs::create_directories(aside, ec);
        const auto size = fs::file_size(frame, ec);
        fs::rename(frame, aside / frame.filename(), ec);
        if (ec) {
            return util::MakeError(
                util::DescribeFileError(frame, "cannot be moved out of img: " + ec.message()));
        }
        cuts.push_back({util::PathToUtf8(frame), 0, ec ? 0 : size});
    }

    const fs::path worms = folder / tracking::kWormsFile;
    if (fs::exists(worms, ec)) {
        auto data = util::ReadFile(worms);
        if (!data) {
            return util::MakeError(data.error());
        }
        int blocks = 0;
        const std::size_t keep = WholeBlocks(*data, &blocks);
        if (keep < data->size()) {
            if (auto s = CutFile(folder, worms, *data, keep); !s) {
                return util::MakeError(s.error());
            }
            cuts.push_back({util::PathToUtf8(worms), keep, data->size() - keep});
        }
    }

    const fs::path trails = folder / kTrailsFile;
    if (fs::exists(trails, ec)) {
        auto data = util::ReadFile(trails);
        if (!data) {
            return util::MakeError(data.error());
        }
        // Keeps everything up to and including the last newline: "a\nb\nc" has it at 3, so 4 bytes
        // stay and "c" goes. Without a newline there is no whole line and nothing is kept.
        const auto end = data->rfind('\n');
        const std::size_t keep = end == std::string::npos ? 0 : end + 1;
        if (keep < data->size()) {
            if (auto s = CutFile(folder, trails, *data, keep); !s) {
                return util::MakeError(s.error());
            }
            cuts.push_back({util::PathToUtf8(trails), keep, data->size() - keep});
        }
    }
    return cuts;
}

} // namespace nd::workbench
