#pragma once
// The command line shared by blobscan and pulsemark:
//   TOOL FRAME.pgm -xs.. -xe.. -ys.. -ye.. -bs.. -pl.. -ph.. -pt.. -tl.. -th.. -tt.. -ll..
//        -lh.. -lt.. -al.. -at.. -mt.. -mm.. [-gl.. -gh.. -gt.. -dl.. -dh.. -dt..]
//        [-cpCODE] -tiFRAME
// Results go to the acquisition folder of the frame (the folder above "img", or the
// folder holding the frame). Exit status 0, or 1 with a one-line reason and nothing
// appended.
#include <iosfwd>
#include <string>
#include <vector>

namespace nd::detect {

struct ToolFlavour {
    std::string name;    // for messages
    bool roundOrganisms; // pulsemark: judge by roundness always
};

int RunDetectorTool(const ToolFlavour& flavour, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err);

} // namespace nd::detect
