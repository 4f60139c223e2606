// linkport: one exchange with the instrument over a serial port per run.
#include "clock.h"
#include "transfer.h"
#include "util/program_args.h"

#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace {

// The folder of the program as it was started: comports.dat lies there. A link is not
// followed: the Linux package's installation folders hold links to the installed programs.
std::string ProgramDir(const std::string& startedAs) {
    std::string path;
#ifdef _WIN32
    (void)startedAs;
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    path = nd::util::WideToUtf8(std::wstring_view(buffer, n));
    const auto slash = path.find_last_of("\\/");
#else
    if (startedAs.find('/') != std::string::npos) {
        path = startedAs;
    } else { // found on PATH
        char buffer[PATH_MAX + 1] = {};
        const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
        if (n > 0)
            path.assign(buffer, static_cast<std::size_t>(n));
    }
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    return nd::util::RunProgram("linkport", argc, argv, [](std::vector<std::string> args) {
        nd::linkport::SystemClock clock;
        nd::linkport::RunEnvironment env{clock, std::cout, std::cerr,
                                         ProgramDir(args.empty() ? "" : args[0])};
#ifndef _WIN32
        // A child whose parent ends is handed to another process: its parent's number
        // changes. On Windows the program holds linkport in a job that ends with it.
        const pid_t parent = ::getppid();
        env.starterGone = [parent] { return ::getppid() != parent; };
#endif
        return nd::linkport::RunLinkport(args, env);
    });
}
