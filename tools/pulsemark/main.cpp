// pulsemark: blobscan for round organisms: candidates are judged by roundness instead of
// body length. Same command line and outputs as blobscan.
#include <iostream>

#include "tools/detect/detector_cli.h"
#include "util/program_args.h"

int main(int argc, char** argv) {
    return nd::util::RunProgram("pulsemark", argc, argv, [](std::vector<std::string> args) {
        args.erase(args.begin());
        return nd::detect::RunDetectorTool({"pulsemark", true}, args, std::cout, std::cerr);
    });
}
