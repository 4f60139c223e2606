// pulsemark: blobscan for round organisms: candidates are judged by roundness instead of
// body length. Same command line and outputs as blobscan.
#include <iostream>

#include "tools/detect/detector_cli.h"

int main(int argc, char** argv) {
    return nd::detect::RunDetectorTool({"pulsemark", true}, {argv + 1, argv + argc}, std::cout,
                                       std::cerr);
}
