/*
 * Renders a numbered series of frames in one pass and stores each as a JPEG in the img folder,
 * with optional truth files beside it. recordFrames checks the numeric options and opens the
 * outputs before it renders, then hands a request per frame to one FrameMaker and saves the result
 * through writeWhole. The loop stops at the first error and returns it; frames already written
 * stay on disk.
 */
#include "recorder.h"

#include "assay_spots.h"
#include "frame_maker.h"
#include "ground_truth.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace nd::sim {

namespace fs = std::filesystem;

std::string frameFileName(int n) {
    return "c1_1_1_1f" + std::to_string(n) + ".jpg";
}

namespace {

// The temporary file lies in the same folder as the target, so the rename stays within one file
// system and can replace an older frame in a single step. For "a.jpg" it is ".a.jpg.part".
util::Status writeWhole(const fs::path& path, const std::vector<std::uint8_t>& data) {
    fs::path temp = path;
    temp.replace_filename("." + path.filename().string() + ".part");
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffered bytes, so the stream state tested next also covers a disk
        // that filled up at the end.
        f.close();
        if (!f) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return util::MakeError(path.string() + ": cannot be written");
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored; // the rename's error is the one to tell
        fs::remove(temp, ignored);
        return util::MakeError(path.string() + ": cannot be written (" + ec.message() + ")");
    }
    return {};
}

} // namespace

util::Status recordFrames(const RecordOptions& options) {
    if (options.frames < 1)
        return util::MakeError("--frames must be 1 or more");
    if (options.station < 1 || options.station > kStationCount)
        return util::MakeError("--station must be 1..8, not " + std::to_string(options.station));
    const fs::path img = fs::path(options.outDir) / "img";
    std::error_code ec;
    fs::create_directories(img, ec);
    if (ec || !fs::is_directory(img))
        return util::MakeError(img.string() + ": cannot be created (" + ec.message() + ")");
    TruthWriter truth;
    if (!options.truthPath.empty()) {
        if (auto opened = truth.open(options.truthPath); !opened)
            return opened;
    }
    TruthWriter spotTruth;
    if (!options.spotTruthPath.empty()) {
        if (auto opened = spotTruth.open(options.spotTruthPath, kSpotTruthHeader); !opened)
            return opened;
    }

    FrameMaker maker(options.plates, options.seed);
    RenderedFrame rendered;
    for (int n = 0; n < options.frames; ++n) {
        // Events are counted from 1, so "drop-frames:5" loses frames 4, 9, 14, ...
        if (options.faults.hits(Fault::DropFrames, n + 1))
            continue;
        // A dropped frame never gets here: it leaves a gap in the file numbers and adds no truth
        // rows, while later frames keep their own index and tick.
        FrameRequest request;
        request.station = options.station;
        request.tick = static_cast<std::int64_t>(n) * kTicksPerSecond;
        request.frameIndex = n;
        request.width = options.width;
        request.height = options.height;
        request.light.level = options.lightLevel;
        request.light.blue = options.blue;
        request.light.flash = options.faults.hits(Fault::Flash, n + 1);
        if (auto made = maker.make(request, rendered); !made)
            return made;
        // The image goes first, so a frame that could not be stored adds no truth row.
        if (auto written = writeWhole(img / frameFileName(n), rendered.jpeg); !written)
            return written;
        if (truth.isOpen() && !truth.append(rendered.truth))
            return util::MakeError(options.truthPath + ": cannot be written");
        if (spotTruth.isOpen() && !spotTruth.append(rendered.spotTruth))
            return util::MakeError(options.spotTruthPath + ": cannot be written");
    }
    return {};
}

} // namespace nd::sim
