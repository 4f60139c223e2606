#include "platform/child_process.h"

#include <cerrno>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows_process.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace nd::platform {

#ifdef _WIN32

int RunAndWait(const CommandLine& command, bool quietOutput) {
    // The wide API: paths and arguments are UTF-8 here, which the ANSI one would misread
    // outside ASCII (a folder named "José").
    std::wstring line = win::CommandLineOf(command.program, command.args);
    const std::wstring folder = win::Wide(command.workingFolder);
    (void)quietOutput; // a hidden console's output is not seen anyway
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = command.style == WindowStyle::Normal ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

#else

int RunAndWait(const CommandLine& command, bool quietOutput) {
    std::vector<char*> argv;
    std::string program = command.program;
    argv.push_back(program.data());
    std::vector<std::string> args = command.args;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quietOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (!command.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

} // namespace nd::platform
