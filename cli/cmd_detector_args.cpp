// nemacli detector-args: the option text the detector gets for an acquisition, built
// from its training.dat exactly as the live pipeline and the reprocessing batches do.
// Scripts use it to run blobscan by hand.
#include <ostream>

#include "cli/command.h"
#include "training/detection_params.h"

namespace nd::cli {

namespace {

int DetectorArgsCommand(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: nemacli detector-args FOLDER\n";
        return 1;
    }
    auto options = training::ReadDetectorOptions(args[0]);
    if (!options) {
        err << "nemacli detector-args: " << options.error() << "\n";
        return 1;
    }
    for (const auto& warning : options->warnings) {
        err << "nemacli detector-args: warning: " << warning << "\n";
    }
    out << options->text << "\n";
    return 0;
}

const CommandRegistrar kRegistrar(Command{
    "detector-args", "print the detector options built from FOLDER/training.dat",
    "usage: nemacli detector-args FOLDER\n\n"
    "Prints the option text the detector is started with (\" -xs330 -xe1100 ...\"), built\n"
    "from FOLDER/training.dat. A line that is not a key of letters followed by a number\n"
    "is left out, with a warning on standard error. Exit status 1 when the file is missing.\n",
    DetectorArgsCommand});

} // namespace
} // namespace nd::cli
