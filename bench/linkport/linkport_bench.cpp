// How much CPU linkport spends while the instrument takes its time.
//
// 1. A series of images from a peer paced like the 1.5 Mbaud line (150 kB/s): CPU time of
//    the linkport process against its wall time. Busy polling would be near 100 %.
// 2. Receiving one 200 KB frame from a pseudo-terminal: CPU time of the receiving thread,
//    with the peer at memory speed and paced like the line.
//
//   linkport_bench [IMAGES=30] [--sim]   (--sim: the series comes from ruvari8-sim)
#include "clock.h"
#include "pty_peer.h"
#include "receive.h"
#include "serial.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using nd::linkport::testing::PtyPeer;

namespace {

// Measures receive cost at two levels, each against a peer that delivers bytes at a set pace.
// FrameReceive calls ReceiveData in this process and reads the CPU clock of its own thread; the
// series functions run a copy of the linkport program through RunChild and take CPU time from the
// kernel's accounting for that child. Both series set up a folder with the program and an acq/img
// tree, and linkport runs with that folder as its working directory. main runs the frame tests
// first, then one of the two series, and removes the shared temporary folder last.
constexpr std::size_t kLinePace = 150000; // bytes per second of the real line
// 204,800 bytes, about 1.37 s at the line pace. The peer series sends half of it per image, so 30
// images need at least some 20 s.
constexpr std::size_t kFrameBytes = 200 * 1024;

// Counts only the calling thread, so work done on other threads of this process stays out of the
// figure.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// exitCode stays -1 unless the child exits by itself, so a child ended by a signal also reports
// -1.
struct ChildUsage {
    int exitCode = -1;
    double cpuMs = 0;
    double wallMs = 0;
};

// Runs a program to its end with its output discarded. The argument array is built before the fork
// and only borrows the strings, so program and args must outlive the call. Since chdir comes
// before execv, a relative program path would be looked up from cwd. Exit code 126 means the
// folder change failed, 127 that the program did not start.
ChildUsage RunChild(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    ChildUsage u;
    u.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // User plus system time in milliseconds: 0 s and 250,000 µs of user time add 250 ms.
    u.cpuMs = ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3 + ru.ru_stime.tv_sec * 1e3 +
              ru.ru_stime.tv_usec / 1e3;
    u.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return u;
}

void SeriesFromPeer(int images, const fs::path& dir) {
    PtyPeer peer;
    peer.SetPace(kLinePace);
    // rfind with position 0 is a prefix test. CAPTURE= gets a text reply and TRANSMIT= a frame;
    // other commands get no answer.
    peer.Serve([](PtyPeer& p, const std::string& cmd) {
        if (cmd.rfind("CAPTURE=", 0) == 0)
            p.Send("OK\r\n");
        else if (cmd.rfind("TRANSMIT=", 0) == 0)
            p.SendFrame(PtyPeer::Payload(kFrameBytes / 2, static_cast<unsigned>(cmd.size())));
    });
    fs::create_directories(dir / "acq" / "img");
    // The temporary stream closes at the end of this statement, so the port mapping is on disk
    // before linkport starts.
    std::ofstream(dir / "comports.dat") << "COM3=" << peer.Path() << "\n";
    const std::string program = (dir / "linkport").string();
    fs::copy_file(NEMADESK_APP_DIR "/linkport", program, fs::copy_options::overwrite_existing);
    const ChildUsage u =
        RunChild(program, {"COM3", "AUTO=" + std::to_string(images), "-d" + (dir / "acq").string()},
                 dir.string());
    std::printf("series of %d images of %zu bytes from a paced peer (%zu B/s): exit %d, "
                "wall %.0f ms, CPU %.1f ms = %.2f %% of wall\n",
                images, kFrameBytes / 2, kLinePace, u.exitCode, u.wallMs, u.cpuMs,
                100.0 * u.cpuMs / u.wallMs);
}

void SeriesFromSimulator(int images, const fs::path& dir) {
    const std::string sim = NEMADESK_APP_DIR "/ruvari8-sim";
    if (!fs::exists(sim)) {
        std::printf("series from the simulator: skipped, %s is not built\n", sim.c_str());
        return;
    }
    fs::create_directories(dir / "acq" / "img");
    const std::string program = (dir / "linkport").string();
    fs::copy_file(NEMADESK_APP_DIR "/linkport", program, fs::copy_options::overwrite_existing);
    const pid_t simPid = fork();
    if (simPid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(sim.c_str(), sim.c_str(), "serve", "--serial-link", (dir / "link").c_str(), "--com",
              "3", "--install", dir.c_str(), "--pace", std::to_string(kLinePace).c_str(), nullptr);
        _exit(127);
    }
    // Waits up to 500 x 20 ms = 10 s for the port mapping to appear, because linkport is started
    // right afterwards with COM3. After that it goes on regardless.
    for (int i = 0; i < 500 && !fs::exists(dir / "comports.dat"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ChildUsage u =
        RunChild(program, {"COM3", "AUTO=" + std::to_string(images), "-d" + (dir / "acq").string()},
                 dir.string());
    // The simulator serves until told to stop; waitpid then reaps it, so no zombie is left.
    kill(simPid, SIGTERM);
    waitpid(simPid, nullptr, 0);
    std::uintmax_t bytes = 0;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir / "acq" / "img")) {
        bytes += e.file_size();
        ++count;
    }
    // The mean falls back to 0 when no image arrived, which avoids a division by zero.
    std::printf("series of %d images from ruvari8-sim (paced %zu B/s, %d received, mean %ju "
                "bytes): exit %d, wall %.0f ms, CPU %.1f ms = %.2f %% of wall\n",
                images, kLinePace, count, count ? bytes / count : 0, u.exitCode, u.wallMs, u.cpuMs,
                100.0 * u.cpuMs / u.wallMs);
}

// Each round opens a new peer and port, so no bytes left from one round reach the next. The peer's
// handler holds payload by reference, which is why payload is declared outside the loop and
// outlives every peer. A pace of 0 stands for an unpaced peer.
void FrameReceive(std::size_t pace, int rounds) {
    std::vector<double> cpu, wall;
    const std::vector<std::uint8_t> payload = PtyPeer::Payload(kFrameBytes);
    for (int i = 0; i < rounds; ++i) {
        PtyPeer peer;
        peer.SetPace(pace);
        peer.Serve([&payload](PtyPeer& p, const std::string&) { p.SendFrame(payload); });
        std::ostringstream out, err;
        nd::linkport::Serial port(peer.Path(), err);
        nd::linkport::SystemClock clock;
        const nd::linkport::Console io{clock, out, err};
        std::vector<std::uint8_t> got;
        port.WriteData("PREVIEW");
        // The clocks start after the request is written, so its cost is not counted.
        const auto start = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuMs();
        const bool ok = nd::linkport::ReceiveData(port, got, io);
        cpu.push_back(ThreadCpuMs() - c0);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Comparing the bytes keeps a short or damaged frame from counting as a fast one; the
        // first failure ends the test without a median.
        if (!ok || got != payload) {
            std::printf("frame receive failed: %s\n", err.str().c_str());
            return;
        }
    }
    std::printf("receive one %zu-byte frame from a pty, peer %s: median CPU %.2f ms, median "
                "wall %.1f ms (%d rounds)\n",
                kFrameBytes, pace ? "paced 150 kB/s" : "at memory speed", Median(cpu), Median(wall),
                rounds);
}

} // namespace

int main(int argc, char** argv) {
    int images = 30;
    bool useSim = false;
    // Any argument other than --sim is taken as the image count, and the last one wins. atoi turns
    // text without leading digits into 0.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sim")
            useSim = true;
        else
            images = std::atoi(argv[i]);
    }
    const fs::path dir = fs::temp_directory_path() / ("linkport-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    // Odd round counts give a true middle value. Five paced rounds already take about 7 s, so the
    // unpaced test can afford more.
    FrameReceive(0, 21);
    FrameReceive(kLinePace, 5);
    if (useSim)
        SeriesFromSimulator(images, dir / "sim");
    else
        SeriesFromPeer(images, dir / "peer");
    fs::remove_all(dir);
    return 0;
}
