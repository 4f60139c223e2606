#include "tools/detect/detector_cli.h"

#include <ostream>

#include "imaging/pgm.h"
#include "imaging/tool_paths.h"
#include "tools/detect/detection_files.h"
#include "tools/detect/detector.h"
#include "util/paths.h"

namespace nd::detect {

int RunDetectorTool(const ToolFlavour& flavour, const std::vector<std::string>& args,
                    std::ostream& /*out*/, std::ostream& err) {
    const auto fail = [&](const std::string& reason) {
        err << flavour.name << ": " << reason << "\n";
        return 1;
    };
    static const std::vector<std::string> required = {"xs", "xe", "ys", "ye", "bs", "pl",
                                                      "ph", "pt", "tl", "th", "tt", "ll",
                                                      "lh", "lt", "al", "at", "mt", "mm"};
    std::vector<std::string> keys = required;
    for (const char* k : {"gl", "gh", "gt", "dl", "dh", "dt", "cp", "ti"}) {
        keys.emplace_back(k);
    }
    auto options = imaging::ParseGluedOptions(args, keys);
    if (!options) {
        return fail(options.error());
    }
    if (options->positional.size() != 1) {
        return fail(options->positional.empty() ? "no input picture given"
                                                : "more than one input picture given");
    }
    DetectorParams p;
    double* fields[] = {&p.xs, &p.xe, &p.ys, &p.ye, &p.bs, &p.pl, &p.ph, &p.pt, &p.tl,
                        &p.th, &p.tt, &p.ll, &p.lh, &p.lt, &p.al, &p.at, &p.mt, &p.mm};
    for (size_t i = 0; i < required.size(); ++i) {
        auto v = imaging::OptionNumber(*options, required[i]);
        if (!v) {
            return fail(v.error());
        }
        *fields[i] = *v;
    }
    for (const char* k : {"gl", "gh", "gt", "dl", "dh", "dt"}) {
        if (options->has(k)) {
            if (auto v = imaging::OptionNumber(*options, k); !v) {
                return fail(v.error());
            }
        }
    }
    auto frame = imaging::OptionNumber(*options, "ti");
    if (!frame) {
        return fail(frame.error());
    }
    if (*frame < 0 || *frame > 16777215 || *frame != static_cast<long>(*frame)) {
        return fail("option -ti must be a frame number from 0 to 16777215");
    }
    p.roundOrganisms = flavour.roundOrganisms;
    if (options->has("cp")) {
        auto code = imaging::OptionNumber(*options, "cp");
        if (!code || *code < 0 || *code > 65535) {
            return fail(code ? "option -cp must be a 16-bit shape code" : code.error());
        }
        p.roundOrganisms = true;
        p.referenceShape = static_cast<std::uint16_t>(*code);
    }
    if (p.bs < 1 || p.bs > 500) {
        return fail("option -bs must lie between 1 and 500");
    }

    const std::string input = imaging::NativeSeparators(options->positional[0]);
    auto image = imaging::MappedPgm::Open(util::PathFromUtf8(input));
    if (!image) {
        return fail(image.error());
    }
    auto result = DetectWorms(image->view(), p);
    const int leftOut = KeepSurest(result.detections);
    if (leftOut > 0) {
        err << flavour.name << ": frame " << static_cast<long>(*frame) << ": " << leftOut
            << " detection(s) left out; a frame holds at most " << kMaxRecordsPerBlock << "\n";
    }
    FrameOutputs where{util::PathFromUtf8(imaging::AcquisitionFolderOf(input)),
                       static_cast<std::uint32_t>(*frame)};
    auto written = AppendFrameResults(where, image->view(), PlateWindow{p.xs, p.xe, p.ys, p.ye},
                                      result.detections);
    if (!written) {
        return fail(written.error());
    }
    return 0;
}

} // namespace nd::detect
