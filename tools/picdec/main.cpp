// picdec: JPEG frame to 8-bit binary PGM, optionally reduced.
//   picdec -grayscale [-scale 1/N] -outfile OUT.pgm IN.jpg
// Exit status 0 on success; 1 with a one-line reason and no output file otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/jpeg_decode.h"
#include "imaging/jpeg_stream.h"
#include "imaging/pgm.h"
#include "imaging/tool_paths.h"
#include "util/paths.h"
#include "util/program_args.h"
#include "util/text_file.h"

namespace {

// Returns the exit status as well as printing, so that ToolMain can report and leave in one return
// statement.
int Fail(const std::string& reason) {
    std::fprintf(stderr, "picdec: %s\n", reason.c_str());
    return 1;
}

constexpr const char* kUsage = "usage: picdec -grayscale [-scale 1/N] -outfile OUT.pgm IN.jpg";

} // namespace

static int ToolMain(int argc, char** argv) {
    using namespace nd;
    // Empty means not given yet. A repeated -outfile or -scale replaces the earlier value, whereas
    // a second input file is refused.
    std::string outfile, input;
    int denominator = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-grayscale" || arg == "-greyscale" || arg == "-gray") {
            continue; // the output is always gray
        }
        if (arg == "-scale" || arg == "-outfile") {
            if (i + 1 >= argc) {
                return Fail("option " + arg + " needs a value; " + kUsage);
            }
            const std::string value = argv[++i];
            if (arg == "-outfile") {
                outfile = value;
                continue;
            }
            // Without a slash, find gives npos: num becomes the whole value and den stays empty,
            // so a plain 1 or 8 is refused. 1/8 splits into 1 and 8.
            const auto slash = value.find('/');
            const std::string num = value.substr(0, slash);
            const std::string den = slash == std::string::npos ? "" : value.substr(slash + 1);
            // One to three digits and nothing else, so std::stoi below cannot throw on text or
            // overflow; 1/100 gets past this and fails the range test. The || chain stops at
            // !digits before converting.
            const bool digits = !den.empty() && den.size() <= 3 &&
                                den.find_first_not_of("0123456789") == std::string::npos;
            if (num != "1" || !digits || std::stoi(den) < 1 || std::stoi(den) > 64) {
                return Fail("scale \"" + value + "\" is not 1/N with N from 1 to 64");
            }
            denominator = std::stoi(den);
            continue;
        }
        // A lone - has size 1 and is therefore taken as an input name, not an option.
        if (arg.size() > 1 && arg[0] == '-') {
            return Fail("unknown option " + arg + "; " + kUsage);
        }
        if (!input.empty()) {
            return Fail("more than one input file; " + std::string(kUsage));
        }
        input = arg;
    }
    if (input.empty() || outfile.empty()) {
        return Fail(kUsage);
    }
    const auto inPath = util::PathFromUtf8(imaging::NativeSeparators(input));
    const auto outPath = util::PathFromUtf8(imaging::NativeSeparators(outfile));
    // A native scale is decoded straight from file to file. Other denominators go through memory:
    // the whole JPEG is read and decoded first, and the output is written only when both
    // succeeded.
    if (imaging::IsNativeScale(denominator)) {
        auto written = imaging::DecodeJpegToPgmFile(inPath, denominator, outPath);
        return written ? 0 : Fail(written.error());
    }
    auto data = util::ReadFile(inPath);
    if (!data) {
        return Fail(data.error());
    }
    auto pgm = imaging::DecodeJpegToPgm(*data, denominator);
    if (!pgm) {
        return Fail(util::DescribeFileError(inPath, pgm.error()));
    }
    auto written = util::WriteFileAtomic(outPath, *pgm);
    if (!written) {
        return Fail(written.error());
    }
    return 0;
}

int main(int argc, char** argv) {
    return nd::util::RunProgramArgv("picdec", argc, argv, ToolMain);
}
