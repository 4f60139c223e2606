// nemacli train: the detector's training from 5 to 10 worms of one frame, without the
// acquisition screen. Measures each worm as the training screen does, writes the
// trained ranges into FOLDER/training.dat (keys 1-18) and the raw samples into
// FOLDER/descriptor.txt, and prints the new parameter set. With --auto the worms are
// picked from the frame (training/measure/auto_pick.h) and then taken as given ones.
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "imaging/jpeg_decode.h"
#include "imaging/pgm.h"
#include "training/detection_params.h"
#include "training/measure/auto_pick.h"
#include "training/measure/sample_measure.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/pending_file.h"
#include "util/text_file.h"

namespace nd::cli {

namespace {

constexpr const char* kUsage =
    "usage: nemacli train IMAGE --at X,Y [--at X,Y]... [--into FOLDER]\n"
    "       nemacli train --auto IMAGE [--into FOLDER]\n"
    "\n"
    "IMAGE is a JPEG or PGM frame; each X,Y is a worm in 1600 x 1200 frame coordinates\n"
    "(5 to 10 of them). --auto picks 5 to 8 worms across the plate's sizes instead, prints\n"
    "them as \"picked X,Y\" lines and trains on them as on given ones; it does not go\n"
    "with --at. The box size, the plate window and the tolerances come from\n"
    "FOLDER/training.dat (the built-in set when it is missing; FOLDER defaults to the\n"
    "current folder). The trained set is written back to FOLDER/training.dat, the samples\n"
    "to FOLDER/descriptor.txt, and the new values are printed.\n";

// Splits at the first comma and wants both halves to be whole numbers or decimals with nothing
// after them. "100,200,300" fails, because the second half "200,300" stops at its comma. On false
// x may already have been written, so the caller must not use the values.
bool ParsePoint(const std::string& text, double& x, double& y) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const std::string a = text.substr(0, comma), b = text.substr(comma + 1);
    char* end = nullptr;
    x = std::strtod(a.c_str(), &end);
    // The test for an empty half is needed because strtod reads nothing from "" and leaves end on
    // the closing zero, which looks the same as a number read to its end.
    if (a.empty() || *end != '\0') {
        return false;
    }
    y = std::strtod(b.c_str(), &end);
    return !b.empty() && *end == '\0';
}

util::Expected<imaging::GrayImage> ReadFrame(const std::string& path) {
    auto data = util::ReadFile(util::PathFromUtf8(path));
    if (!data) {
        return util::MakeError(data.error());
    }
    // The format is told by the first two bytes and not by the file's extension: "P5" is a binary
    // PGM, and everything else goes to the JPEG decoder, whose error then names the path.
    auto image =
        data->rfind("P5", 0) == 0 ? imaging::DecodePgm(*data) : imaging::DecodeJpegGray(*data, 1);
    if (!image) {
        return util::MakeError(path + ": " + image.error());
    }
    return image;
}

// Works in the order arguments, parameter set, worm positions, measuring, writing, so that nothing
// in the folder changes until all samples have been measured. Returns 1 for bad input or a file
// error, and 2 when the samples were measured but gave no usable ranges.
int RunTrain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string image, folder = ".";
    std::vector<std::pair<double, double>> points;
    bool autoPick = false, atGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--auto") {
            autoPick = true;
        } else if ((args[i] == "--at" || args[i] == "--into") && i + 1 < args.size()) {
            // An --at or --into in last place doesn't get here for want of a value; it drops
            // through to the usage text.
            if (args[i] == "--into") {
                folder = args[++i];
                continue;
            }
            atGiven = true;
            double x = 0, y = 0;
            if (!ParsePoint(args[++i], x, y)) {
                err << "nemacli train: position \"" << args[i] << "\" is not X,Y\n";
                return 1;
            }
            points.emplace_back(x, y);
        } else if (!args[i].empty() && args[i][0] != '-' && image.empty()) {
            // Takes one image only. A second plain word finds image filled and ends in the usage
            // text, as does any unknown option.
            image = args[i];
        } else {
            err << kUsage;
            return 1;
        }
    }
    // Picked points are added to the same list as given ones, so allowing both would mix them in
    // one training.
    if (autoPick && atGiven) {
        err << "nemacli train: --auto picks the worms itself and does not go with --at\n" << kUsage;
        return 1;
    }
    if (image.empty()) {
        err << kUsage;
        return 1;
    }

    // Starts from the built-in set and lays the folder's values over it, so keys missing from the
    // file keep their defaults. A file that is there but can't be read stops the command; going on
    // would replace the user's settings with the built-in ones.
    training::DetectionParams params = training::DefaultDetectionParams();
    const auto trainingFile = util::PathFromUtf8(util::JoinPath(folder, training::kTrainingFile));
    std::error_code ec;
    if (std::filesystem::exists(trainingFile, ec)) {
        auto lines = util::ReadLines(trainingFile);
        if (!lines) {
            err << "nemacli train: " << training::kReadError << " (" << lines.error() << ")\n";
            return 1;
        }
        training::ApplyTrainingLines(params, *lines, training::kScreenKeys);
    }
    // The fraction is cut off once here, so 25.7 becomes 25, and the picking, the plate test, the
    // sample side and the descriptor all work with the same box.
    const double b = std::trunc(params.number(training::bs));

    std::optional<imaging::GrayImage> frame;
    // Loading is a step of its own because --auto needs the frame to find the worms, while given
    // positions can be checked first and a wrong call then ends without decoding an image.
    const auto load = [&]() {
        auto read = ReadFrame(image);
        if (!read) {
            err << "nemacli train: " << read.error() << "\n";
            return false;
        }
        frame = std::move(*read);
        return true;
    };
    if (autoPick) {
        if (!load()) {
            return 1;
        }
        const training::AutoPickRequest request{
            params.number(training::xs), params.number(training::xe), params.number(training::ys),
            params.number(training::ye), b};
        // The view points into the pixels held by frame, so frame must neither be replaced nor
        // destroyed while it is used.
        auto picked = training::AutoPick(
            training::GrayView{frame->pixels.data(), frame->width, frame->height}, request);
        if (!picked) {
            err << "nemacli train: " << image << ": " << picked.error() << "\n";
            return 1;
        }
        // The printed position is rounded to whole numbers, but the point passed on keeps its own
        // value. Picked points then go through the same limits as given ones.
        for (const auto& p : picked->points) {
            out << "picked " << std::lround(p.x) << "," << std::lround(p.y) << "\n";
            points.emplace_back(p.x, p.y);
        }
    }

    // As on the preview, a worm whose box would leave the plate is not taken, nor an
    // eleventh one.
    std::vector<std::pair<double, double>> taken;
    for (const auto& [x, y] : points) {
        // The limit is tested first, so every position after the tenth accepted one gets this
        // message wherever it lies. Refused positions don't count: with twelve given and two of
        // them too near the edge, the other ten are all taken.
        if (taken.size() >= 10) {
            err << "nemacli train: position " << x << "," << y << " ignored: 10 worms taken\n";
        } else if (!training::SampleInsidePlate(
                       params.number(training::xs), params.number(training::xe),
                       params.number(training::ys), params.number(training::ye), b, x, y)) {
            err << "nemacli train: position " << x << "," << y
                << " ignored: its box would leave the plate\n";
        } else {
            taken.emplace_back(x, y);
        }
    }
    // Counts what is left after the refusals. Six positions of which two lie too near the edge
    // leave four, and the command stops before anything is written.
    if (taken.size() < 5) {
        err << "nemacli train: Please Select more Targets (5 to 10)\n";
        return 1;
    }

    // With --auto the frame is already there and isn't read a second time.
    if (!frame && !load()) {
        return 1;
    }
    // Positions are given in frame coordinates of 1600 x 1200.
    const double sx = frame->width / 1600.0, sy = frame->height / 1200.0;
    const training::GrayView view{frame->pixels.data(), frame->width, frame->height};
    const int side = training::SampleSide(b);
    std::vector<training::SampleMeasure> samples;
    std::string descriptor;
    for (size_t g = 0; g < taken.size(); ++g) {
        // The measure and the descriptor block are taken at the same scaled centre, so the raw
        // samples written out belong to the ranges.
        const double x = taken[g].first * sx, y = taken[g].second * sy;
        samples.push_back(training::MeasureSample(view, x, y, side));
        descriptor +=
            training::DescriptorBlock(view, static_cast<int>(g), x, y, static_cast<int>(b));
    }
    auto ranges = training::AggregateSamples(samples);
    if (!ranges) {
        err << "nemacli train: " << ranges.error() << "\n";
        return 2;
    }
    const auto t = training::FormatTrainedRanges(*ranges);
    // Only these eight values come from the samples. The box size, the plate window and the rest
    // stay as they were read, and are written back with them.
    params[training::pl] = t.pl;
    params[training::ph] = t.ph;
    params[training::tl] = t.tl;
    params[training::th] = t.th;
    params[training::ll] = t.ll;
    params[training::lh] = t.lh;
    params[training::al] = t.al;
    params[training::mt] = t.mt;

    // This one text goes into the file and onto the screen, so what is printed is what was saved.
    const std::string text = training::FormatTrainingFile(params, training::kScreenKeys);
    const auto descriptorFile =
        util::PathFromUtf8(util::JoinPath(folder, training::kDescriptorFile));
    // Both files are prepared in full before either is replaced, so a file that cannot
    // be written leaves the training as it was rather than half new.
    util::PendingFile newTraining(trainingFile), newDescriptor(descriptorFile);
    // Both files must be open before anything is added to either. The comparison of addresses only
    // picks the path for the message.
    for (auto* pending : {&newTraining, &newDescriptor}) {
        if (!pending->opened()) {
            err << "nemacli train: "
                << util::DescribeFileError(pending == &newTraining ? trainingFile : descriptorFile,
                                           "cannot be written")
                << "\n";
            return 1;
        }
    }
    newTraining.append(text);
    newDescriptor.append(descriptor);
    // The training goes first; if that fails, the command returns and the descriptor is not
    // replaced either.
    if (auto s = newTraining.commit(); !s) {
        err << "nemacli train: " << s.error() << "\n";
        return 1;
    }
    if (auto s = newDescriptor.commit(); !s) {
        err << "nemacli train: " << s.error() << "\n";
        return 1;
    }
    // Printed only after both commits, so a script that sees the values knows they are on disk.
    for (const auto& line : util::SplitLines(text)) {
        out << line << "\n";
    }
    return 0;
}

const CommandRegistrar trainCommand{
    Command{"train", "train the detector on 5 to 10 worms of a frame", kUsage, RunTrain}};

} // namespace

} // namespace nd::cli
