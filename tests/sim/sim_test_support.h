#pragma once
// Helpers of the simulator tests: JPEG decoding, a scratch folder, and running
// ruvari8-sim as a real child process.
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace simtest {

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    double mean() const;
};

/// Decodes a JPEG to gray; a warning (a truncated file) counts as failure.
bool decodeGray(const std::vector<std::uint8_t>& jpeg, Gray& out);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

/// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string simProgram();

/// ruvari8-sim run as a child, its standard output readable line by line.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    /// Next line of standard output, waiting at most `timeoutMs`; empty on time-out.
    std::string readLine(int timeoutMs = 10000);
    /// Waits for the exit; returns the exit status or -1 after `timeoutMs`.
    int wait(int timeoutMs);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool exited_ = false;
};

/// Runs ruvari8-sim to its end; returns the exit status and fills `err` with stderr.
int runSim(const std::vector<std::string>& args, std::string& err);

} // namespace simtest
