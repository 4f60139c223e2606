#pragma once
// Windows only: what both process starters (the plain one of the console programs and
// the Qt one of nemadesk) do around CreateProcess, so that a started program shows its
// window as asked and ending it ends everything it started.
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

#include "platform/services.h"

namespace nd::platform::win {

// UTF-8 (the program's own strings) to the wide text of the Windows API.
std::wstring Wide(const std::string& utf8);

// The command line of a program and its arguments, each quoted the way the C runtime
// splits a command line back into argv (a verbatim command's arguments as they stand).
std::wstring CommandLineOf(const CommandLine& command);

// The ShowWindow command for a window style (STARTUPINFO's wShowWindow).
WORD ShowCommandOf(WindowStyle style);

// Creates a job and puts the process into it; the processes it starts from then on join
// the same job, so TerminateJobObject ends the whole tree (the plain `taskkill /t` is not
// available everywhere, wine among them). Start the process suspended and resume it only
// after this, so that nothing it starts escapes the job. With `endWithHolder` the job
// ends its processes when its last handle closes, which happens when this program ends
// in any way. Returns the job, or null.
HANDLE HoldInJob(HANDLE process, bool endWithHolder = false);

// Resumes the one thread of a process started suspended, when only its id is known.
bool ResumeStartedProcess(DWORD processId);

} // namespace nd::platform::win
#endif
