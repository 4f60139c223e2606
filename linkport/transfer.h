// One linkport run: open the port, send one command, store the answer in files.
#pragma once

#include "clock.h"
#include "command_line.h"
#include "receive.h"
#include "serial.h"

#include <ostream>
#include <string>
#include <vector>

namespace nd::linkport {

struct RunEnvironment {
    Clock& clock;
    std::ostream& out;
    std::ostream& err;
    std::string programDir;                 // where comports.dat is looked for
    std::function<bool()> starterGone = {}; // see Console
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsageOrPort = 1;
inline constexpr int kExitBadCount = 2;

// `argv` includes the program path as argv[0]. Returns the exit code: 1 for a usage error
// or a port that cannot be opened, 2 for an image count that is not a number, else 0 -
// failed transfers included, which callers see in the files.
int RunLinkport(const std::vector<std::string>& argv, const RunEnvironment& env);

// The three modes, on an open port (the port has been flushed).
void RunTextCommand(Serial& port, const Options& options, const Console& io);
void RunSingleImage(Serial& port, const Options& options, const Console& io);
void RunSeries(Serial& port, const Options& options, const SeriesCount& count, const Console& io);

} // namespace nd::linkport
