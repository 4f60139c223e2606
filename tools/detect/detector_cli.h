#pragma once
// The command line shared by blobscan and pulsemark:
//   TOOL FRAME.pgm -xs.. -xe.. -ys.. -ye.. -bs.. -pl.. -ph.. -pt.. -tl.. -th.. -tt.. -ll..
//        -lh.. -lt.. -al.. -at.. -mt.. -mm.. [-gl.. -gh.. -gt.. -dl.. -dh.. -dt..]
//        [-cpCODE] -tiFRAME
// Results go to the acquisition folder of the frame (the folder above "img", or the
// folder holding the frame). Exit status 0, or 1 with a one-line reason and nothing
// appended.
//
// The tool programs and nemacli's in-process reprocessing share the two halves of a run:
// the command line read into parameters, then one decoded frame detected and appended.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "imaging/gray_image.h"
#include "tools/detect/detector.h"
#include "util/expected.h"

namespace nd::detect {

struct ToolFlavour {
    std::string name;    // for messages
    bool roundOrganisms; // pulsemark: judge by roundness always
};

// One detector run as its command line gives it.
struct DetectorRun {
    DetectorParams params;
    std::string input;             // the frame's PGM path, native separators
    std::string acquisitionFolder; // where the results are appended
    std::uint32_t frame = 0;
};

// Reads the command line. Options it can do without (a blank or unknown one) are named
// on `err` as warnings; the error is the one-line reason the run cannot go on.
util::Expected<DetectorRun> ParseDetectorArgs(const ToolFlavour& flavour,
                                              const std::vector<std::string>& args,
                                              std::ostream& err);

// Detects the worms of one frame and appends them to the run's acquisition folder.
util::Status DetectAndAppend(const ToolFlavour& flavour, const DetectorRun& run,
                             const imaging::GrayView& image, std::ostream& err);

// The whole tool: parse, open the PGM, detect and append. Exit status 0, or 1 with the
// reason on `err`.
int RunDetectorTool(const ToolFlavour& flavour, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err);

} // namespace nd::detect
