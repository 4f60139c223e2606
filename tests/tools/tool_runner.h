#pragma once
// Runs a built program as a real child process (no shell) and collects its exit status
// and output.
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/paths.h"
#include "util/program_args.h"

// The programs' file name ending (".exe" on Windows), given by the build.
#ifndef NEMADESK_EXE_SUFFIX
#define NEMADESK_EXE_SUFFIX ""
#endif

namespace nd::testing {

struct ToolResult {
    int status = -1;
    std::string out, err;
};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef _WIN32
inline int getpid() {
    return _getpid();
}

// Starts `program` with `args` (no shell), standard output and error into the two files,
// and waits for it. Returns the exit status, -1 when it could not start.
inline int SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& outFile,
                        const std::filesystem::path& errFile) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const std::filesystem::path& p) {
        return ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open(outFile), err = open(errFile);
    std::wstring line = util::QuoteWindowsArgument(util::Utf8ToWide(program));
    for (const auto& a : args) {
        line += L" " + util::QuoteWindowsArgument(util::Utf8ToWide(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    int status = -1;
    // The child shares this console: a console of its own would come with a host process
    // that holds the output files open a little longer.
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                         &pi)) {
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        status = static_cast<int>(code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    return status;
}
#else
inline int SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& outPath,
                        const std::filesystem::path& errPath) {
    const std::string outFile = outPath.string(), errFile = errPath.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int status = -1;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}
#endif

inline ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nd_run_" + std::to_string(getpid()) + "_" + std::to_string(rand()));
    std::filesystem::create_directories(dir);
    ToolResult r;
    r.status = SpawnAndWait(program, args, dir / "out", dir / "err");
    r.out = ReadAll(dir / "out");
    r.err = ReadAll(dir / "err");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return r;
}

inline ToolResult RunTool(const std::string& name, const std::vector<std::string>& args) {
    return RunProgram(std::string(NEMADESK_APP_DIR) + "/" + name + NEMADESK_EXE_SUFFIX, args);
}

// A fresh folder for one test, removed afterwards.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("nd_tools_" + std::to_string(getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

} // namespace nd::testing
