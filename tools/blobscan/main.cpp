// blobscan: finds the worms of one frame and appends them to the acquisition's detection
// files. See tools/detect/detector_cli.h for the command line.
#include <iostream>

#include "tools/detect/detector_cli.h"

int main(int argc, char** argv) {
    return nd::detect::RunDetectorTool({"blobscan", false}, {argv + 1, argv + argc}, std::cout,
                                       std::cerr);
}
