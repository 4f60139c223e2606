#include "recorder.h"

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

bool writeWhole(const fs::path& path, const std::vector<std::uint8_t>& data, std::string& error) {
    fs::path temp = path;
    temp.replace_filename("." + path.filename().string() + ".part");
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
        f.close();
        if (!f) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            error = path.string() + ": cannot be written";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        error = path.string() + ": cannot be written (" + ec.message() + ")";
        return false;
    }
    return true;
}

} // namespace

bool recordFrames(const RecordOptions& options, std::string& error) {
    if (options.frames < 1) {
        error = "--frames must be 1 or more";
        return false;
    }
    if (options.station < 1 || options.station > kStationCount) {
        error = "--station must be 1..8, not " + std::to_string(options.station);
        return false;
    }
    const fs::path img = fs::path(options.outDir) / "img";
    std::error_code ec;
    fs::create_directories(img, ec);
    if (ec || !fs::is_directory(img)) {
        error = img.string() + ": cannot be created (" + ec.message() + ")";
        return false;
    }
    TruthWriter truth;
    if (!options.truthPath.empty() && !truth.open(options.truthPath, error))
        return false;

    FrameMaker maker(options.plates, options.seed);
    RenderedFrame rendered;
    for (int n = 0; n < options.frames; ++n) {
        // Events are counted from 1, so "drop-frames:5" loses frames 4, 9, 14, ...
        if (options.faults.hits(Fault::DropFrames, n + 1))
            continue;
        FrameRequest request;
        request.station = options.station;
        request.tick = static_cast<std::int64_t>(n) * kTicksPerSecond;
        request.frameIndex = n;
        request.width = options.width;
        request.height = options.height;
        request.light.level = options.lightLevel;
        request.light.blue = options.blue;
        request.light.flash = options.faults.hits(Fault::Flash, n + 1);
        if (!maker.make(request, rendered, error))
            return false;
        if (!writeWhole(img / frameFileName(n), rendered.jpeg, error))
            return false;
        if (truth.isOpen() && !truth.append(rendered.truth)) {
            error = options.truthPath + ": cannot be written";
            return false;
        }
    }
    return true;
}

} // namespace nd::sim
