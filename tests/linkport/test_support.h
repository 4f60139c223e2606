// Helpers shared by the linkport tests: virtual time, scratch folders, file reading and
// running the real program.
#pragma once

#include "clock.h"
#include "serial.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace nd::linkport::testing {

// Pauses cost no real time. A wait for input really waits for the peer (at most
// `realCapMs`), so answers arrive as fast as the peer gives them; a wait that runs out
// moves the virtual time by the whole amount asked for.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(int realCapMs = 1000) : realCapMs_(realCapMs) {}
    std::int64_t NowMs() override { return now_; }
    void SleepMs(int ms) override {
        if (tickMs > 0) { // a pause lasts whole timer ticks, as Windows' Sleep does
            now_ += (std::max(ms, 1) + tickMs - 1) / tickMs * tickMs;
            return;
        }
        now_ += ms + oversleepMs;
    }
    bool WaitForInput(Serial& port, int ms) override {
        const auto start = std::chrono::steady_clock::now();
        if (port.WaitReadable(std::min(ms, realCapMs_))) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            now_ += std::max<std::int64_t>(1, std::min<std::int64_t>(spent, ms));
            return true;
        }
        now_ += ms;
        return false;
    }

    // Every pause lasts this much longer, as on a busy machine.
    int oversleepMs = 0;
    // When set, every pause lasts a whole number of ticks of this length (Windows' timer
    // ticks every 15.6 ms unless a program asks for finer ones).
    int tickMs = 0;

private:
    std::int64_t now_ = 1'000'000;
    int realCapMs_;
};

// The shared temporary folder; a name inside it comes back as a plain string, the form
// the serial and transfer interfaces take.
class TempDir : public nd::testing::TempDir {
public:
    TempDir() : nd::testing::TempDir("linkport") {}
    std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Names in a folder, sorted.
inline std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using nd::testing::ChildProcess;
using nd::testing::ProgramResult;

// Runs a program to its end in `cwd`.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd) {
    return nd::testing::RunProgram(program, args, {cwd, {}, {}});
}

} // namespace nd::linkport::testing
