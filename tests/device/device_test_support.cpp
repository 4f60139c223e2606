/*
 * Runs the simulated instrument as a child process and wires up the clock, services and device
 * that tests drive against it. SimInstrument's constructor copies linkport into a temporary
 * folder, starts ruvari8-sim with its stderr going to sim.log, and reads its stdout until the
 * requested transports are announced; received() later parses that log. The process id ties the
 * steps together: the constructor sets it, waitForExit clears it once the child is reaped, and the
 * destructor kills a child that is still there. Tests check ready() before they rely on the
 * address.
 */
#include "device_test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nd::device::testing {

// The whole wait is booked as virtual time first, so time limits depend on ms alone. Real sleeping
// follows in 2 ms steps: with a child that keeps running, wait(5) sleeps at slept 0, 2 and 4.
void ChildAwareClock::wait(int ms) {
    platform::VirtualClock::wait(ms);
    for (int slept = 0; slept < ms && processes_.running() > 0; slept += 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

SimInstrument::SimInstrument(bool serial, bool http, const std::vector<std::string>& extra) {
    std::filesystem::copy_file(NEMADESK_APP_DIR "/linkport", install_ / "linkport");
    std::vector<std::string> args{NEMADESK_APP_DIR "/ruvari8-sim",
                                  "serve",
                                  "--verbose",
                                  "--seed",
                                  "7",
                                  "--travel-ms",
                                  "60",
                                  "--pace",
                                  "0"};
    if (serial) {
        args.insert(args.end(), {"--serial-link", (install_ / "sim-link").string(), "--com", "3",
                                 "--install", install_.str()});
    }
    if (http) {
        args.insert(args.end(), {"--http", "127.0.0.1:0"});
    }
    args.insert(args.end(), extra.begin(), extra.end());

    int out[2];
    // Without a pipe ready_ stays false and pid_ stays -1, so the destructor has no process to
    // end.
    if (::pipe(out) != 0) {
        return;
    }
    const std::string logPath = (install_ / "sim.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out[1], 1);
        ::dup2(log, 2);
        ::close(out[0]);
        // The pointers refer to the strings in args, which stay unchanged until execv; the list
        // has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The simulator announces what it serves, one line each.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int wanted = (serial ? 1 : 0) + (http ? 1 : 0);
    while (wanted > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // The parent has closed its write end, so a simulator that exits early gives end of file
        // here instead of using up the 20 seconds.
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // The search covers all text so far, because one read may end in the middle of an
        // announcement.
        wanted = (serial && text.find("serial ") == std::string::npos ? 1 : 0) +
                 (http && text.find("http ") == std::string::npos ? 1 : 0);
        if (wanted == 0 && text.back() != '\n') {
            wanted = 1; // the last line is not complete yet
        }
    }
    ::close(out[0]);
    if (http) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("http ", 0) == 0) {
                address_ = line.substr(5);
            }
        }
    }
    ready_ = wanted == 0;
}

SimInstrument::~SimInstrument() {
    if (pid_ > 0) {
        // Killed outright: a stalled answer would otherwise hold its end for seconds.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool SimInstrument::waitForExit(int ms) {
    for (int waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the id may be reused by the system, so the destructor must not signal
            // it.
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string SimInstrument::log() const {
    return install_.read("sim.log");
}

std::vector<std::string> SimInstrument::received() const {
    std::vector<std::string> out;
    std::istringstream lines(log());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("< ", 0) == 0) {
            out.push_back(line.substr(2));
        }
    }
    return out;
}

Rig::Rig(const std::string& install, DeviceProfile profile, int comPort, const std::string& address)
    : device({clock, processes, dialogs}, install, app, profile, &view) {
    app.link.comPort = static_cast<std::int16_t>(comPort);
    app.link.deviceAddress = address;
}

} // namespace nd::device::testing
