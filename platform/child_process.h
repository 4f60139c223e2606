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

} // namespace nd::platform
