#pragma once
// resmicro.txt, the microbeam activity table: one line per block of ten frames,
// "<frame times separated by ;> <activity>", appended by beamgrid as each block ends.
// The run page's running total, the workbench's playback and the microbeam report all
// read it here.
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::analysis {

inline constexpr const char* kMicrobeamTableFile = "resmicro.txt";

struct MicrobeamBlock {
    long long lineNumber = 0; // in the file, from 1, for error texts
    std::string text;         // the whole line
    std::string frames;       // the text before the first blank
    double activity = 0;      // the number after it; 0 when the line has none
};

// The non-empty lines of the acquisition's table, in order. A missing or unreadable file
// is an error naming it.
util::Expected<std::vector<MicrobeamBlock>>
ReadMicrobeamTable(const std::string& acquisitionFolder);

// The sum of the activities, rounded to a whole number; 0 when the table cannot be read
// (no block has ended yet).
long long MicrobeamActivityTotal(const std::string& acquisitionFolder);

} // namespace nd::analysis
