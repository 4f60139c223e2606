#pragma once
// Helpers of the simulator tests: JPEG decoding and running ruvari8-sim as a real child
// process (through the shared runner).
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/run_program.h"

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

std::string simProgram();

#ifndef _WIN32
/// ruvari8-sim run as a child, its standard output readable line by line.
struct SimProcess : nd::testing::ChildProcess {
    explicit SimProcess(const std::vector<std::string>& args) : ChildProcess(simProgram(), args) {}
};
#endif

/// Runs ruvari8-sim to its end; returns the exit status and fills `err` with stderr.
int runSim(const std::vector<std::string>& args, std::string& err);

} // namespace simtest
