#include "platform/child_process.h"

#include <cerrno>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows_process.h"
#else
#include <fcntl.h>
#include <poll.h>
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
    std::wstring line = win::CommandLineOf(command);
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

CapturedRun RunAndCapture(const CommandLine& command) {
    CapturedRun run;
    run.errors = command.program + ": running a program for its output is not available on Windows";
    return run;
}

#else

namespace {
// A command line as posix_spawn takes it: the program, then its arguments, ending in null.
class SpawnArguments {
public:
    explicit SpawnArguments(const CommandLine& command) : words_{command.program} {
        words_.insert(words_.end(), command.args.begin(), command.args.end());
        // Pointers are taken only once words_ is complete: a later insertion could move the
        // strings and leave them dangling. Program a with argument b gives {a, b, null}.
        for (auto& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    SpawnArguments(const SpawnArguments&) = delete; // the pointers are into words_
    SpawnArguments& operator=(const SpawnArguments&) = delete;
    const char* program() const { return words_.front().c_str(); }
    char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};
} // namespace

int RunAndWait(const CommandLine& command, bool quietOutput) {
    SpawnArguments spawn(command);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quietOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (!command.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
    }
    pid_t pid = 0;
    // posix_spawn returns the error number itself, and it does not look up a bare program name in
    // PATH.
    const int rc = posix_spawn(&pid, spawn.program(), &actions, nullptr, spawn.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait; giving up then would lose the status and leave a zombie, so
    // EINTR repeats it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // exit(3) gives 3; a child killed by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CapturedRun RunAndCapture(const CommandLine& command) {
    CapturedRun run;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (pipe(outPipe) != 0) {
        run.errors = command.program + ": no pipe for its output";
        return run;
    }
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        run.errors = command.program + ": no pipe for its output";
        return run;
    }
    SpawnArguments spawn(command);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    if (!command.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, spawn.program(), &actions, nullptr, spawn.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the write ends must be closed, or read would never report end of file and the
    // loop below would not finish. Closing them before rc is checked leaves only the read ends for
    // the failure path.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        run.errors = command.program + ": cannot be started";
        return run;
    }
    // Both pipes are read as they fill, so a program that writes much to one never waits
    // on the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            // A hangup also lands here: data still in the pipe is read first, then 0 marks the
            // end. An interrupted read leaves the pipe open for the next round.
            const ssize_t n = read(fds[k].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                // poll ignores a negative descriptor and sets its revents to 0, so the finished
                // pipe drops out while the other is still read.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // Only a poll failure leaves something to close here; the normal end of the loop has set both
    // entries to -1.
    for (const pollfd& f : fds) {
        if (f.fd >= 0)
            close(f.fd);
    }
    int status = 0;
    // Waiting comes after draining, because a child blocked on a full pipe would never end. If the
    // wait fails, the collected output is returned with status still -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return run;
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

#endif

} // namespace nd::platform
