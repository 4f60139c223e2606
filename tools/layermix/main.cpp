// layermix: z-stack of a recording.
//   layermix FRAME.pgm STACK.pgm OUT.pgm   merge a frame into the stack: the darker pixel
//                                          wins, so the worms' trails accumulate; a stack
//                                          that does not exist yet starts as the frame
//   layermix STACK.pgm OUT.bmp             the stack as an 8-bit gray BMP
// Exit status 0 on success; 1 with a one-line reason otherwise (the output is untouched).
#include <filesystem>
#include <iostream>
#include <string>

#include "imaging/bmp.h"
#include "imaging/image_ops.h"
#include "imaging/pgm.h"
#include "imaging/tool_paths.h"
#include "util/paths.h"
#include "util/program_args.h"

namespace {

int Fail(const std::string& reason) {
    std::cerr << "layermix: " << reason << "\n";
    return 1;
}

std::filesystem::path ArgPath(const char* arg) {
    return nd::util::PathFromUtf8(nd::imaging::NativeSeparators(arg));
}

} // namespace

static int ToolMain(int argc, char** argv) {
    using namespace nd;
    if (argc == 3) {
        auto stack = imaging::ReadPgm(ArgPath(argv[1]));
        if (!stack) {
            return Fail(stack.error());
        }
        auto written = imaging::WriteBmpGray(ArgPath(argv[2]), *stack);
        return written ? 0 : Fail(written.error());
    }
    if (argc != 4) {
        return Fail("usage: layermix FRAME.pgm STACK.pgm OUT.pgm | layermix STACK.pgm OUT.bmp");
    }
    auto frame = imaging::ReadPgm(ArgPath(argv[1]));
    if (!frame) {
        return Fail(frame.error());
    }
    const auto stackPath = ArgPath(argv[2]);
    std::error_code ec;
    imaging::GrayImage merged = *frame;
    if (std::filesystem::exists(stackPath, ec)) {
        auto stack = imaging::ReadPgm(stackPath);
        if (!stack) {
            return Fail(stack.error());
        }
        if (stack->width != frame->width || stack->height != frame->height) {
            return Fail(util::PathToUtf8(stackPath) + ": stack is " + std::to_string(stack->width) +
                        "x" + std::to_string(stack->height) + ", frame is " +
                        std::to_string(frame->width) + "x" + std::to_string(frame->height));
        }
        merged = std::move(*stack);
        imaging::DarkestInto(merged, *frame);
    }
    auto written = imaging::WritePgm(ArgPath(argv[3]), merged);
    return written ? 0 : Fail(written.error());
}

int main(int argc, char** argv) {
    return nd::util::RunProgramArgv("layermix", argc, argv, ToolMain);
}
