// nemacli export-detections / export-samples: the text exports of the detector's
// binary files.
#include <filesystem>
#include <ostream>

#include "cli/command.h"
#include "cli/track_args.h"
#include "tracking/detection_files.h"
#include "util/paths.h"

namespace nd::cli {

namespace {

using Exporter = util::Expected<std::string> (*)(const std::string&,
                                                 const tracking::ExportServices&);

// Writes a CSV from one of an acquisition's binary files and prints its path. Each command
// registers a captureless lambda that binds its name, binary file and exporter, and leaves the
// rest to Export. Export sorts the exporter's result three ways: an error gives status 2, an empty
// path means the binary file was not found and gives 1, and any other path is printed with status
// 0.
int Export(const char* name, const char* binary, Exporter exporter,
           const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: nemacli " << name << " ACQ\n";
        return 1;
    }
    const std::string& folder = args[0];
    // No message is added here, since the check gets the command's name and err for its own.
    if (!CheckAcquisitionFolder(name, folder, err)) {
        return 1;
    }
    auto csv = exporter(folder, {});
    if (!csv) {
        err << "nemacli " << name << ": " << csv.error() << "\n";
        return 2;
    }
    // Must follow the error test, because a result that holds an error has no path to look at.
    if (csv->empty()) {
        err << "nemacli " << name << ": " << util::JoinPath(folder, binary) << ": file not found\n";
        return 1;
    }
    out << *csv << "\n";
    return 0;
}

const CommandRegistrar detectionsCommand{
    Command{"export-detections", "write xy_worms.csv from xy_worms.bin",
            "usage: nemacli export-detections ACQ\n"
            "\n"
            "Writes ACQ/xy_worms.csv, one row per detection record of ACQ/xy_worms.bin, and\n"
            "prints its path.\n",
            [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
                // The file name serves only the "file not found" message. The exporter is given
                // just the folder and finds its input itself, so both must mean the same file.
                return Export("export-detections", tracking::kWormsFile,
                              &tracking::ExportDetectionsCsv, args, out, err);
            }}};

const CommandRegistrar samplesCommand{
    Command{"export-samples", "write xy_image.csv from xy_image.bin",
            "usage: nemacli export-samples ACQ\n"
            "\n"
            "Writes ACQ/xy_image.csv (the sample positions, then one row per frame record of\n"
            "ACQ/xy_image.bin) and prints its path.\n",
            [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
                return Export("export-samples", tracking::kImageFile, &tracking::ExportSamplesCsv,
                              args, out, err);
            }}};

} // namespace
} // namespace nd::cli
