#pragma once
// Runs a program as a real child process, started from an argument list (never through a
// shell): either to its end, collecting exit status and output (RunProgram), or in the
// background with its standard output readable line by line (ChildProcess).
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#ifdef _WIN32
#include "util/program_args.h"
#endif

// The programs' file name ending (".exe" on Windows), given by the build.
#ifndef NEMADESK_EXE_SUFFIX
#define NEMADESK_EXE_SUFFIX ""
#endif

namespace nd::testing {

struct ProgramResult {
    // The exit status; 128 + the signal's number when a signal ended the program (as a
    // shell reports it), -1 when it could not be started.
    int status = -1;
    std::string out, err;
    double cpuMs = 0;    // user and system time of the child (for the benchmarks)
    long pageFaults = 0; // minor and major page faults of the child
};

struct RunOptions {
    std::filesystem::path cwd;                            // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env; // set in the child only (POSIX)
    std::string input;                                    // standard input
};

namespace detail {

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifndef _WIN32
inline int StatusOf(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// In the child after fork: moves to `cwd`, sets the environment and runs the program.
[[noreturn]] inline void Exec(const std::string& program, const std::vector<std::string>& args,
                              const RunOptions& options) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
        ::_exit(126);
    }
    for (const auto& [name, value] : options.env) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

inline void Redirect(const std::string& path, int fd, int flags) {
    const int f = ::open(path.c_str(), flags, 0644);
    if (f < 0 || ::dup2(f, fd) < 0) {
        ::_exit(126);
    }
    ::close(f);
}
#endif

} // namespace detail

// The path of a program built into the installation folder <build>/app.
inline std::string AppProgram(const std::string& name) {
#ifdef NEMADESK_APP_DIR
    return std::string(NEMADESK_APP_DIR) + "/" + name + NEMADESK_EXE_SUFFIX;
#else
    return name + NEMADESK_EXE_SUFFIX;
#endif
}

#ifdef _WIN32
// Runs `program` with `args` to its end: CreateProcessW with the arguments quoted as the
// C runtime reads them back, standard input and output through files.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options = {}) {
    TempDir capture("run");
    std::ofstream(capture / "in", std::ios::binary) << options.input;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const std::filesystem::path& p, bool write) {
        return ::CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = open(capture / "in", false), out = open(capture / "out", true),
           err = open(capture / "err", true);
    std::wstring line = util::QuoteWindowsArgument(util::Utf8ToWide(program));
    for (const auto& a : args) {
        line += L" " + util::QuoteWindowsArgument(util::Utf8ToWide(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    ProgramResult r;
    DWORD startError = 0;
    const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();
    // The child shares this console: a console of its own would come with a host process
    // that holds the output files open a little longer. wine now and then refuses a start
    // with ERROR_INTERNAL_ERROR while it is busy starting others; that says nothing about
    // the program under test, so such a start is tried again.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
        if (!started) {
            startError = ::GetLastError();
            if (startError != ERROR_INTERNAL_ERROR) {
                break;
            }
            ::Sleep(20);
        }
    }
    if (started) {
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        r.status = static_cast<int>(code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        startError = 0;
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    // The C runtime writes text-mode output with CR LF; the tests compare lines as the
    // programs print them.
    const auto lines = [](std::string text) {
        std::string::size_type at = 0;
        while ((at = text.find("\r\n", at)) != std::string::npos) {
            text.erase(at, 1);
        }
        return text;
    };
    r.out = lines(detail::Slurp(capture / "out"));
    r.err = lines(detail::Slurp(capture / "err"));
    if (startError != 0) {
        r.err += "could not start " + program + ": error " + std::to_string(startError);
    }
    return r;
}
#else
// Runs `program` with `args` to its end.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options = {}) {
    TempDir capture("run");
    const std::string in = (capture / "in").string(), out = (capture / "out").string(),
                      err = (capture / "err").string();
    std::ofstream(in, std::ios::binary) << options.input;
    ProgramResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        detail::Redirect(in, 0, O_RDONLY);
        detail::Redirect(out, 1, O_WRONLY | O_CREAT | O_TRUNC);
        detail::Redirect(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
        detail::Exec(program, args, options);
    }
    if (pid < 0) {
        return r;
    }
    int raw = 0;
    rusage usage{};
    while (::wait4(pid, &raw, 0, &usage) < 0) {
    }
    r.status = detail::StatusOf(raw);
    r.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    r.pageFaults = usage.ru_minflt + usage.ru_majflt;
    r.out = detail::Slurp(out);
    r.err = detail::Slurp(err);
    return r;
}
#endif

// Puts the built program `name` into the installation folder `dir`, as an installation
// holds it: a link on POSIX, a copy on Windows, where links need a right that users
// often lack. Returns its path there.
inline std::filesystem::path InstallApp(const std::filesystem::path& dir, const std::string& name) {
    const std::filesystem::path from(AppProgram(name));
    const std::filesystem::path to = dir / from.filename();
#ifdef _WIN32
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
#else
    std::filesystem::create_symlink(from, to);
#endif
    return to;
}

// Runs a program of the installation folder (nemacli, blobscan, ...) to its end.
inline ProgramResult RunApp(const std::string& name, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
    return RunProgram(AppProgram(name), args, options);
}

#ifndef _WIN32
// A program running in the background. Its standard output is readable line by line,
// or, with a log file, standard output and error both go to that file. The destructor
// ends a program still running (SIGTERM, then SIGKILL).
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options = {}, const std::string& logFile = {}) {
        int pipeFd[2] = {-1, -1};
        if (logFile.empty() && ::pipe(pipeFd) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            detail::Redirect("/dev/null", 0, O_RDONLY);
            if (logFile.empty()) {
                ::dup2(pipeFd[1], 1);
                ::close(pipeFd[0]);
                ::close(pipeFd[1]);
            } else {
                detail::Redirect(logFile, 1, O_WRONLY | O_CREAT | O_TRUNC);
                ::dup2(1, 2);
            }
            detail::Exec(program, args, options);
        }
        if (logFile.empty()) {
            ::close(pipeFd[1]);
            out_ = pipeFd[0];
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            if (wait(3000) < 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // The next line of standard output, waiting at most `timeoutMs`; empty on time-out
    // or at the end of the output.
    std::string readLine(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out_ >= 0) {
            const auto nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            char buf[512];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            pending_.append(buf, static_cast<std::size_t>(n));
        }
        return {};
    }

    // Waits for the end; the exit status as RunProgram gives it, or -1 after `timeoutMs`.
    int wait(int timeoutMs) {
        if (pid_ <= 0) {
            return -1;
        }
        if (exited_) {
            return status_;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                exited_ = true;
                status_ = detail::StatusOf(raw);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void signal(int sig) {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, sig);
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool exited_ = false;
    int status_ = -1;
};

#endif

} // namespace nd::testing
