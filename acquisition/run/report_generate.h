#pragma once
// "Generate" of the acquisition screen's report panel: the report of the current or the
// one selected acquisition, or one joint report over several, written by the analysis
// report writers. nemacli acquire --report uses the single-acquisition form.
#include <string>
#include <vector>

#include "util/datetime.h"

namespace nd::acquisition {

struct GenerateRequest {
    std::string installFolder;
    std::string projectName;
    std::string currentFolder;         // lbl_path: the current acquisition folder
    std::vector<std::string> selected; // selected acquisition names, in list order
    std::string x1 = "335", x2 = "1170", y1 = "215", y2 = "1035"; // plate region boxes
    std::string plateSizeText = "35";                             // txt_psize
    std::string binText = "5";                                    // combo_bin
    std::string spacerText = ";";                                 // txt_spacer
    std::string lapseText = "5";                                  // txtlapse (joint header)
    bool microbeam = false;                                       // Opt_acq
    bool chemotaxis = false;       // chemotaxis on with its (only) layout
    std::string chemoDiameterText; // txt_chemodiameter
};

struct GenerateResult {
    std::string reportPath;            // the file written, empty when none
    std::vector<std::string> messages; // failures to show ("Worm tracks file not found", ...)
    // Fields the operation rewrites on the screen.
    std::string binText;
    std::string plateSizeText;
    std::string fieldSeparator;
};

GenerateResult GenerateReports(const GenerateRequest& request, const util::LocalDateTime& now);

} // namespace nd::acquisition
