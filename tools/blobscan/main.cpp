// blobscan: finds the worms of one frame and appends them to the acquisition's detection
// files. See tools/detect/detector_cli.h for the command line.
#include <iostream>

#include "tools/detect/detector_cli.h"
#include "util/program_args.h"

int main(int argc, char** argv) {
    return nd::util::RunProgram("blobscan", argc, argv, [](std::vector<std::string> args) {
        args.erase(args.begin());
        return nd::detect::RunDetectorTool({"blobscan", false}, args, std::cout, std::cerr);
    });
}
