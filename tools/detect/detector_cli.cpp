/*
 * Turns a detector command line into parameters and a frame path, runs DetectWorms on that frame
 * and appends what it finds. RunDetectorTool chains the steps: ParseDetectorArgs fills a
 * DetectorRun, the PGM named in it is mapped, and DetectAndAppend works on the mapped view. The
 * DetectorRun is the only thing passed from the first half to the second, so a caller that already
 * has a decoded image can use the halves separately. Failures travel up as error values and become
 * exit status 1 in RunDetectorTool, while warnings go straight to `err` and leave the status at 0.
 */
#include "tools/detect/detector_cli.h"

#include <ostream>

#include "imaging/pgm.h"
#include "imaging/tool_paths.h"
#include "tools/detect/detection_files.h"
#include "tools/detect/detector.h"
#include "training/detection_params.h"
#include "util/paths.h"

namespace nd::detect {

// Fatal here are arguments that cannot be split, a picture count other than one, a bad -ti and a
// bad -cp. Trouble with the other options costs a warning at most.
util::Expected<DetectorRun> ParseDetectorArgs(const ToolFlavour& flavour,
                                              const std::vector<std::string>& args,
                                              std::ostream& err) {
    const auto fail = [](const std::string& reason) -> util::Expected<DetectorRun> {
        return util::MakeError(reason);
    };
    // The order must match `fields` below, since the two are paired by index.
    static const std::vector<std::string> required = {"xs", "xe", "ys", "ye", "bs", "pl",
                                                      "ph", "pt", "tl", "th", "tt", "ll",
                                                      "lh", "lt", "al", "at", "mt", "mm"};
    std::vector<std::string> keys = required;
    for (const char* k : {"gl", "gh", "gt", "dl", "dh", "dt", "cp", "ti"}) {
        keys.emplace_back(k);
    }
    // The options come from training.dat as the system itself writes it: a blank value
    // is dropped and a stray line becomes an option no detector knows. Neither may cost
    // the frame its detections, so such an option is named on stderr and the parameter
    // set's default (or nothing, for an unknown one) is used instead.
    std::vector<std::string> unknown;
    auto options = imaging::ParseGluedOptions(args, keys, &unknown);
    if (!options) {
        return fail(options.error());
    }
    for (const auto& u : unknown) {
        err << flavour.name << ": warning: unknown option " << u << " ignored\n";
    }
    if (options->positional.size() != 1) {
        return fail(options->positional.empty() ? "no input picture given"
                                                : "more than one input picture given");
    }
    const training::DetectionParams defaults = training::DefaultDetectionParams();
    DetectorParams p;
    double* fields[] = {&p.xs, &p.xe, &p.ys, &p.ye, &p.bs, &p.pl, &p.ph, &p.pt, &p.tl,
                        &p.th, &p.tt, &p.ll, &p.lh, &p.lt, &p.al, &p.at, &p.mt, &p.mm};
    for (size_t i = 0; i < required.size(); ++i) {
        const std::string& key = required[i];
        auto v = imaging::OptionNumber(*options, key);
        // An out-of-range box size is turned into an error value so that it takes the same
        // fallback path as an unreadable one: -bs0 gives a warning and the default size.
        if (v && key == "bs" && (*v < 1 || *v > 500)) {
            v = util::MakeError("option -bs " + *options->last(key) + " outside 1...500");
        }
        if (v) {
            *fields[i] = *v;
            continue;
        }
        const double fallback = defaults.number(training::KeyOf(key));
        err << flavour.name << ": warning: " << v.error() << "; using the default "
            << defaults[training::KeyOf(key)] << "\n";
        *fields[i] = fallback;
    }
    // These six are checked only to warn about unreadable values; nothing is stored, as
    // DetectorParams has no place for them.
    for (const char* k : {"gl", "gh", "gt", "dl", "dh", "dt"}) {
        if (options->has(k)) {
            if (auto v = imaging::OptionNumber(*options, k); !v) {
                err << flavour.name << ": warning: " << v.error() << "; ignored\n";
            }
        }
    }
    // The frame number has no default: a guessed one would file the results under the wrong frame.
    auto frame = imaging::OptionNumber(*options, "ti");
    if (!frame) {
        return fail(frame.error());
    }
    // The range is tested before the cast, which keeps the cast within what a long holds. The last
    // test rejects fractions: 12.5 casts to 12 and differs.
    if (*frame < 0 || *frame > 16777215 || *frame != static_cast<long>(*frame)) {
        return fail("option -ti must be a frame number from 0 to 16777215");
    }
    p.roundOrganisms = flavour.roundOrganisms;
    if (options->has("cp")) {
        auto code = imaging::OptionNumber(*options, "cp");
        if (!code || *code < 0 || *code > 65535) {
            return fail(code ? "option -cp must be a 16-bit shape code" : code.error());
        }
        // Giving a shape code switches to roundness judging even when the flavour does not ask for
        // it.
        p.roundOrganisms = true;
        p.referenceShape = static_cast<std::uint16_t>(*code);
    }

    DetectorRun run;
    run.params = p;
    run.input = imaging::NativeSeparators(options->positional[0]);
    run.acquisitionFolder = imaging::AcquisitionFolderOf(run.input);
    run.frame = static_cast<std::uint32_t>(*frame);
    return run;
}

util::Status DetectAndAppend(const ToolFlavour& flavour, const DetectorRun& run,
                             const imaging::GrayView& image, std::ostream& err) {
    const DetectorParams& p = run.params;
    auto result = DetectWorms(image, p);
    // Trims the detections in place, so this must come before the append; the clumps are passed on
    // untrimmed.
    const int leftOut = KeepSurest(result.detections);
    if (leftOut > 0) {
        err << flavour.name << ": frame " << static_cast<long>(run.frame) << ": " << leftOut
            << " detection(s) left out; a frame holds at most " << kMaxRecordsPerBlock << "\n";
    }
    FrameOutputs where{util::PathFromUtf8(run.acquisitionFolder), run.frame};
    return AppendFrameResults(where, image, PlateWindow{p.xs, p.xe, p.ys, p.ye}, result.detections,
                              result.clumps);
}

int RunDetectorTool(const ToolFlavour& flavour, const std::vector<std::string>& args,
                    std::ostream& /*out*/, std::ostream& err) {
    const auto fail = [&](const std::string& reason) {
        err << flavour.name << ": " << reason << "\n";
        return 1;
    };
    // Parsing comes first, so a bad command line ends the run before the picture is opened.
    auto run = ParseDetectorArgs(flavour, args, err);
    if (!run) {
        return fail(run.error());
    }
    auto image = imaging::MappedPgm::Open(util::PathFromUtf8(run->input));
    if (!image) {
        return fail(image.error());
    }
    if (auto written = DetectAndAppend(flavour, *run, image->view(), err); !written) {
        return fail(written.error());
    }
    return 0;
}

} // namespace nd::detect
