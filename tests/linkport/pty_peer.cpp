/*
 * Plays a scripted device on the master end of a pseudo-terminal. Once Serve is called, a worker
 * thread polls the master, logs each chunk it reads and runs the script on it, which replies
 * through Send; a slow script therefore delays the next read. One stop flag is watched by the read
 * loop and by both sending paths, so Stop can cut a long reply short. The command log is locked
 * because tests read it from their own thread. The static helpers build frames and repeatable
 * payloads without touching the terminal.
 */
#include "pty_peer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace nd::linkport::testing {

PtyPeer::PtyPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    slavePath_ = ::ptsname(master_);
    termios tio{};
    ::tcgetattr(master_, &tio);
    // Without raw mode the terminal would echo replies back to the master, where they would be
    // read as new commands, and would translate line ends.
    cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    // Holding the slave open keeps the master from seeing a hang-up between runs of
    // linkport; this end never reads from it.
    slaveKeeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeeper_ >= 0 && ::tcgetattr(slaveKeeper_, &tio) == 0) {
        cfmakeraw(&tio);
        ::tcsetattr(slaveKeeper_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() {
    // The worker uses the master descriptor, so it must be joined before the close.
    Stop();
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    if (master_ >= 0)
        ::close(master_);
}

void PtyPeer::Serve(Script script) {
    script_ = std::move(script);
    // Call once per peer: assigning over a running std::thread terminates the process.
    thread_ = std::thread([this] { Loop(); });
}

void PtyPeer::Stop() {
    // Nothing clears this flag, so a stopped peer cannot serve again.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> PtyPeer::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

bool PtyPeer::WaitForCommands(std::size_t n, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (Commands().size() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last count catches a command that came in during the final sleep.
    return Commands().size() >= n;
}

void PtyPeer::Loop() {
    char buffer[4096];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 50 ms timeout bounds how long an idle worker takes to notice Stop.
        if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & POLLHUP)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        const std::string command(buffer, static_cast<std::size_t>(n));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(command);
        }
        if (script_)
            script_(*this, command);
    }
}

void PtyPeer::WriteAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size && !stop_) {
        const ssize_t n = ::write(master_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // The master is non-blocking; when its buffer is full, wait for room in short steps so
        // that Stop still gets through.
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
}

void PtyPeer::Send(const std::string& bytes) {
    const std::size_t pace = pace_;
    if (pace == 0) {
        WriteAll(bytes.data(), bytes.size());
        return;
    }
    // Paced like the real line: small chunks on a steady schedule.
    const std::size_t chunk = pace / 100 > 0 ? pace / 100 : 1;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t off = 0; off < bytes.size() && !stop_; off += chunk) {
        const std::size_t len = std::min(chunk, bytes.size() - off);
        WriteAll(bytes.data() + off, len);
        // Due times count from the start, so delays do not add up: at 11520 bytes/s a chunk is 115
        // bytes, and the second is due after 230 * 1000000 / 11520 = 19965 us.
        const auto due = start + std::chrono::microseconds((off + len) * 1000000ull / pace);
        std::this_thread::sleep_until(due);
    }
}

std::string PtyPeer::Header(std::uint32_t size) {
    std::string h(4, '\0');
    // 1024001 is 0x000FA001 and goes out as 00 0F A0 01.
    h[0] = static_cast<char>(size >> 24);
    h[1] = static_cast<char>(size >> 16);
    h[2] = static_cast<char>(size >> 8);
    h[3] = static_cast<char>(size);
    return h;
}

std::string PtyPeer::Frame(const std::vector<std::uint8_t>& payload, std::uint8_t check) {
    std::string f = Header(static_cast<std::uint32_t>(payload.size()));
    f += static_cast<char>(check);
    f.append(payload.begin(), payload.end());
    return f;
}

std::string PtyPeer::Frame(const std::vector<std::uint8_t>& payload) {
    // XOR over the payload: 01 02 03 gives 00, a lone 5A gives 5A, an empty payload gives 00.
    std::uint8_t x = 0;
    for (std::uint8_t b : payload)
        x ^= b;
    return Frame(payload, x);
}

std::vector<std::uint8_t> PtyPeer::Payload(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> p(size);
    // The same seed repeats the same bytes, so a test can rebuild what was sent.
    std::uint32_t s = seed * 2654435761u + 1;
    for (auto& b : p) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(s >> 24);
    }
    return p;
}

} // namespace nd::linkport::testing
