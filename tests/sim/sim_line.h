#pragma once
// The computer's end of the simulator's serial line, for the simulator's tests and its
// timing benchmark: a running ruvari8-sim with its pseudo-terminal open in raw mode.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "sim_test_support.h"

namespace simtest {

inline std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/// The computer's end of the line.
class Line {
public:
    explicit Line(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIFLUSH);
    }
    ~Line() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool send(const std::string& command) {
        return ::write(fd_, command.data(), command.size()) == ssize_t(command.size());
    }
    /// Reads up to `n` bytes, waiting at most `timeoutMs` in all.
    std::vector<std::uint8_t> read(std::size_t n, int timeoutMs) {
        std::vector<std::uint8_t> out;
        const auto end = nowMs() + timeoutMs;
        while (out.size() < n) {
            const auto left = end - nowMs();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            std::uint8_t buf[65536];
            const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0)
                out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    /// A text answer up to the line feed; "<none>" when nothing complete came.
    std::string line(int timeoutMs = 3000) {
        std::string out;
        const auto end = nowMs() + timeoutMs;
        while (nowMs() < end) {
            const auto b = read(1, static_cast<int>(end - nowMs()));
            if (b.empty())
                break;
            if (b[0] == '\n')
                return out;
            out += static_cast<char>(b[0]);
        }
        return "<none>";
    }
    std::string ask(const std::string& command) {
        send(command);
        return line();
    }
    struct Frame {
        bool headerCame = false;
        std::uint32_t length = 0;
        std::uint8_t check = 0;
        std::vector<std::uint8_t> payload;
        std::int64_t checkDelayMs = 0; ///< from the last length byte to the check byte
        bool complete() const { return headerCame && payload.size() == length; }
        bool checkMatches() const {
            std::uint8_t x = 0;
            for (auto b : payload)
                x ^= b;
            return x == check;
        }
    };
    /// Waits up to `timeoutMs` for the frame to begin and `restMs` for its payload.
    Frame frame(int timeoutMs = 5000, int restMs = 5000) {
        Frame f;
        const auto len = read(4, timeoutMs);
        if (len.size() < 4)
            return f;
        const auto t = nowMs();
        const auto check = read(1, timeoutMs);
        if (check.empty())
            return f;
        f.checkDelayMs = nowMs() - t;
        f.headerCame = true;
        f.length = (std::uint32_t(len[0]) << 24) | (std::uint32_t(len[1]) << 16) |
                   (std::uint32_t(len[2]) << 8) | len[3];
        f.check = check[0];
        f.payload = read(f.length, restMs);
        return f;
    }

private:
    int fd_ = -1;
};

/// A running simulator with its line open.
struct Sim {
    nd::testing::TempDir dir;
    std::unique_ptr<SimProcess> process;
    std::string device;
    std::unique_ptr<Line> line;
    std::filesystem::path link() const { return dir.path() / "ruvari8"; }

    explicit Sim(std::vector<std::string> extra) {
        std::vector<std::string> args{"serve", "--serial-link", link().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<SimProcess>(args);
        const std::string ready = process->readLine();
        if (ready.rfind("serial ", 0) == 0)
            device = ready.substr(7, ready.find(' ', 7) - 7);
        line = std::make_unique<Line>(link().string());
    }
};

} // namespace simtest
