#pragma once
// Runs a built program as a real child process (no shell) and collects its exit status
// and output.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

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

inline ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nd_run_" + std::to_string(getpid()) + "_" + std::to_string(rand()));
    std::filesystem::create_directories(dir);
    const std::string outFile = (dir / "out").string(), errFile = (dir / "err").string();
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
    ToolResult r;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadAll(outFile);
    r.err = ReadAll(errFile);
    std::filesystem::remove_all(dir);
    return r;
}

inline ToolResult RunTool(const std::string& name, const std::vector<std::string>& args) {
    return RunProgram(std::string(NEMADESK_APP_DIR) + "/" + name, args);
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
