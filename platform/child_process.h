#pragma once
// Running a program to its end, for headless callers (nemacli, tests) that have no event
// loop to poll from. The program is started from an argument list, never through a shell.
#include <string>

#include "platform/services.h"

namespace nd::platform {

// Runs the command in its working folder and waits for it. Returns its exit status, or
// -1 when it could not be started or did not end normally. `quietOutput` discards its
// standard output (errors still reach ours).
int RunAndWait(const CommandLine& command, bool quietOutput = false);

// What a program printed, for callers that read another program's answer (a scheduler's
// job id, its queue listing).
struct CapturedRun {
    int status = -1;    // exit status; -1 when it could not be started or did not end normally
    std::string output; // its standard output
    std::string errors; // its standard error, or why it could not be started
};

// Runs the command in its working folder, collects both outputs and waits for it. Not
// available on Windows (status -1 and a reason in `errors`): its callers there are the
// cluster commands, which the clusters' Linux nodes run.
CapturedRun RunAndCapture(const CommandLine& command);

} // namespace nd::platform
