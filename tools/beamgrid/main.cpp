// beamgrid: activity of one microbeam block of ten reduced frames.
//   beamgrid PREFIX -xsA -xeB -ysC -yeD -fI (ten times) -oNAME.bmp [-thT] [-q]
// Reads PREFIX + I + ".pgm" for each -f, counts coherent frame-to-frame changes inside
// the plate window on a 40 x 40 grid, and in the acquisition folder (the folder above
// "img" of the prefix) appends the block's line to resmicro.txt and its grid section to
// microact.txt, then writes the block picture NAME.bmp (relative to the acquisition
// folder; "\" is accepted as a separator everywhere). The picture is white with the
// active pixels in red, so combining it with a frame by a logical AND marks activity.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "imaging/block_activity.h"
#include "imaging/bmp.h"
#include "imaging/pgm.h"
#include "imaging/tool_paths.h"
#include "util/paths.h"
#include "util/program_args.h"
#include "util/text_file.h"

namespace {

int Fail(const std::string& reason) {
    std::cerr << "beamgrid: " << reason << "\n";
    return 1;
}

} // namespace

static int ToolMain(int argc, char** argv) {
    using namespace nd;
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto options = imaging::ParseGluedOptions(args, {"xs", "xe", "ys", "ye", "f", "o", "th", "q"});
    if (!options) {
        return Fail(options.error());
    }
    if (options->positional.size() != 1) {
        return Fail("usage: beamgrid PREFIX -xs -xe -ys -ye -f... -oNAME.bmp [-thT] [-q]");
    }
    const std::string prefix = imaging::NativeSeparators(options->positional[0]);
    // Whole numbers within the int range: a larger value would wrap around.
    const auto wholeOption = [&](const char* key, int& into) -> std::optional<std::string> {
        auto v = imaging::OptionNumber(*options, key);
        if (!v) {
            return v.error();
        }
        if (*v < -2147483647.0 || *v > 2147483647.0) {
            return std::string("option -") + key + " is out of range: " + *options->last(key);
        }
        into = static_cast<int>(*v);
        return std::nullopt;
    };
    imaging::ActivityWindow window;
    int* bounds[4] = {&window.xs, &window.xe, &window.ys, &window.ye};
    const char* keys[4] = {"xs", "xe", "ys", "ye"};
    for (int k = 0; k < 4; ++k) {
        if (auto error = wholeOption(keys[k], *bounds[k])) {
            return Fail(*error);
        }
    }
    int threshold = 6;
    if (options->has("th")) {
        if (auto error = wholeOption("th", threshold)) {
            return Fail(*error);
        }
        if (threshold < 0) {
            return Fail("option -th must not be negative");
        }
    }
    const auto output = options->last("o");
    if (!output || output->empty()) {
        return Fail("missing option -o (block picture name)");
    }
    if (!options->has("f") || options->values.at("f").size() < 2) {
        return Fail("at least two frames (-f) are needed");
    }
    const bool quiet = options->has("q");

    // A frame that cannot be read repeats the last readable one (frames before the first
    // readable one take that one), as a block with a missing frame does; only a block
    // without any readable frame fails.
    std::vector<std::string> frameNumbers;
    std::vector<std::optional<imaging::GrayImage>> read;
    for (const auto& f : options->values.at("f")) {
        if (f.empty() || f.find_first_not_of("0123456789") != std::string::npos) {
            return Fail("frame number \"" + f + "\" is not a whole number");
        }
        frameNumbers.push_back(f);
        auto frame = imaging::ReadPgm(util::PathFromUtf8(prefix + f + ".pgm"));
        if (!frame) {
            std::cerr << "beamgrid: " << frame.error() << "; the last readable frame is used\n";
            read.emplace_back();
            continue;
        }
        const auto firstRead =
            std::find_if(read.begin(), read.end(), [](const auto& r) { return r.has_value(); });
        if (firstRead != read.end() &&
            (frame->width != (*firstRead)->width || frame->height != (*firstRead)->height)) {
            return Fail(prefix + f + ".pgm: size differs from the block's first frame");
        }
        read.emplace_back(std::move(*frame));
    }
    const auto firstRead =
        std::find_if(read.begin(), read.end(), [](const auto& r) { return r.has_value(); });
    if (firstRead == read.end()) {
        return Fail("no frame of the block " + prefix + " could be read; nothing written");
    }
    std::vector<imaging::GrayImage> frames;
    const imaging::GrayImage* last = &**firstRead;
    for (const auto& r : read) {
        if (r) {
            last = &*r;
        }
        frames.push_back(*last);
    }
    const int width = frames[0].width;
    const int height = frames[0].height;
    const auto activity = imaging::ComputeBlockActivity(std::move(frames), window, threshold);

    const auto acq = util::PathFromUtf8(imaging::AcquisitionFolderOf(prefix + "0.pgm"));
    std::string line;
    for (const auto& f : frameNumbers) {
        line += f + ";";
    }
    line += " " + std::to_string(activity.value) + "\r\n";

    std::string windowsName = *output; // the section header keeps the Windows spelling
    for (auto& c : windowsName) {
        if (c == '/') {
            c = '\\';
        }
    }
    std::string section = "Block[" + windowsName + "]\r\n";
    for (const auto& row : activity.grid) {
        for (size_t c = 0; c < row.size(); ++c) {
            section += (c ? " " : "") + std::to_string(row[c]);
        }
        section += "\r\n";
    }

    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (activity.counts.at(x, y) > 0) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 3;
                rgb[i + 1] = 0;
                rgb[i + 2] = 0;
            }
        }
    }
    const auto picture = acq / util::PathFromUtf8(imaging::NativeSeparators(*output));
    std::error_code ec;
    std::filesystem::create_directories(picture.parent_path(), ec);

    // Nothing is changed unless everything can be: the picture is prepared under a
    // temporary name, then both text files get their lines together, and the picture
    // takes its name last, so whoever sees it finds its lines already there.
    if (std::filesystem::is_directory(picture, ec)) {
        return Fail(util::DescribeFileError(picture, "is not a file"));
    }
    auto pending = picture;
    pending += ".part";
    if (auto s = imaging::WriteBmpRgb(pending, width, height, rgb); !s) {
        return Fail(s.error());
    }
    if (auto s =
            util::AppendBlocks({{acq / "resmicro.txt", line}, {acq / "microact.txt", section}});
        !s) {
        std::filesystem::remove(pending, ec);
        return Fail(s.error());
    }
    std::filesystem::rename(pending, picture, ec);
    if (ec) {
        std::filesystem::remove(pending, ec);
        return Fail(util::DescribeFileError(picture, "cannot be written"));
    }
    if (!quiet) {
        std::cout << windowsName << ": activity " << activity.value << " (" << activity.totalEvents
                  << " events";
        if (activity.replacedFrames > 0) {
            std::cout << ", " << activity.replacedFrames << " flash frame(s) replaced";
        }
        std::cout << ")\n";
    }
    return 0;
}

int main(int argc, char** argv) {
    return nd::util::RunProgramArgv("beamgrid", argc, argv, ToolMain);
}
