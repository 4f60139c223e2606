// The live pipeline's pace, measured on a real run: ruvari8-sim serves 1600 x 1200
// frames at one per second (serial, paced like the real line, or HTTP) and
// "nemacli acquire" records one station with the real capture and image tools.
// A watcher notes when each frame appears on disk and when its rows appear in
// worm_trails.csv, and prints the per-frame delay (median, 95th percentile, maximum)
// and how long after its lapse the station finished.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the simulator and the recorder as child processes and times what the recorder leaves on
// disk. The tools are copied into a scratch folder, and the recorder's start line tells where the
// acquisition lies. From then on a watcher thread polls that folder while main waits for the end
// line. Only after joining the watcher does main pair the two sets of times by frame number and
// print the figures. The exit code is 0 if the end line came, 1 if the start or end failed and 2
// for wrong arguments.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds from a to b, negative when b is earlier; line() relies on that to notice a passed
// deadline.
double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Holds one child process and the reading end of its standard output for as long as the object
// lives.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string pending;
    explicit Child(std::vector<std::string> argv) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        posix_spawn_file_actions_t a;
        posix_spawn_file_actions_init(&a);
        // Only standard output goes into the pipe; the child's error messages still reach the
        // terminal.
        posix_spawn_file_actions_adddup2(&a, fds[1], 1);
        posix_spawn_file_actions_addclose(&a, fds[0]);
        // The pointers lead into argv's strings, which must stay unchanged until the spawn. The
        // list has to end with a null pointer.
        std::vector<char*> args;
        for (auto& s : argv) {
            args.push_back(s.data());
        }
        args.push_back(nullptr);
        if (posix_spawn(&pid, args[0], &a, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", args[0]);
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&a);
        // With the parent's copy of the writing end closed, read() reports the end of the output
        // when the child exits, instead of waiting for the time-out.
        close(fds[1]);
        out = fds[0];
    }
    // Next line, or empty after the time-out.
    std::string line(int timeoutMs) {
        // A fixed deadline, so output that arrives in pieces cannot stretch the wait.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // One read may bring several lines. The rest stays in pending and is served before the
            // pipe is polled again.
            if (auto nl = pending.find('\n'); nl != std::string::npos) {
                std::string l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return l;
            }
            const int left = static_cast<int>(Ms(Clock::now(), end));
            pollfd p{out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                return {};
            }
            char buf[4096];
            const ssize_t n = read(out, buf, sizeof buf);
            // The end of the output also gives an empty string, so callers cannot tell it from a
            // time-out or a blank line.
            if (n <= 0) {
                return {};
            }
            pending.append(buf, static_cast<size_t>(n));
        }
    }
    ~Child() {
        // Asks the child to end, then waits for it, so no process is left behind.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    // Picks the nearest rank without interpolating: of 10 values, 0.5 takes the sixth and 0.95 the
    // largest.
    const size_t k =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[k];
}

} // namespace

int main(int argc, char** argv) {
    std::string lapse = "1";
    std::string station = "1";
    bool network = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lapse" && i + 1 < argc) {
            lapse = argv[++i];
        } else if (a == "--station" && i + 1 < argc) {
            station = argv[++i];
        } else if (a == "--address") {
            // Takes no value: the address comes from the simulator's output. An option that lacks
            // its value ends up in the usage message below.
            network = true;
        } else {
            std::fprintf(stderr, "usage: pipeline_bench [--lapse MIN] [--station N] [--address]\n");
            return 2;
        }
    }
    const std::string app = NEMADESK_APP_DIR;
    // The process number keeps runs at the same time apart.
    const fs::path dir =
        fs::temp_directory_path() / ("nd_pipeline_bench_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* p : {"linkport", "picdec", "blobscan", "chronist", "nemacli"}) {
        fs::copy_file(app + "/" + p, dir / p);
    }
    // Port 0 lets the system pick a free port, which is why the address must be read from the
    // lines that follow.
    Child sim({app + "/ruvari8-sim", "serve", "--serial-link", (dir / "tty").string(), "--com", "3",
               "--install", dir.string(), "--http", "127.0.0.1:0", "--seed", "11", "--travel-ms",
               "100"});
    std::string http;
    for (int i = 0; i < 2; ++i) {
        const std::string l = sim.line(20000);
        if (l.rfind("http ", 0) == 0) {
            http = l.substr(5);
        }
    }
    std::vector<std::string> args{(dir / "nemacli").string(),
                                  "acquire",
                                  "--project",
                                  "bench",
                                  "--name",
                                  "pace",
                                  "--stations",
                                  station,
                                  "--lapse",
                                  lapse,
                                  "--install",
                                  dir.string()};
    if (network) {
        args.insert(args.end(), {"--address", http});
    } else {
        // The same port number as the simulator was given above.
        args.insert(args.end(), {"--com", "3"});
    }
    // Declared after sim and therefore destroyed before it, so the recorder ends while its
    // simulator still runs.
    Child run(args);
    const std::string started = run.line(120000);
    const auto startedAt = Clock::now();
    const std::string prefix = "station " + station + " started: ";
    if (started.rfind(prefix, 0) != 0) {
        std::fprintf(stderr, "the run did not start: %s\n", started.c_str());
        return 1;
    }
    const fs::path acq = started.substr(prefix.size());

    // The watcher: first sight of every frame and of its rows.
    std::map<long, Clock::time_point> frameSeen, rowsSeen;
    // The only variable both threads use at the same time. The maps need no lock because main
    // reads them after the join.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        std::streamoff readTo = 0;
        std::string partial;
        while (!done) {
            // One time serves the whole pass, so a frame and its rows first seen together show a
            // delay of 0. The pause between passes limits the resolution to about 5 ms.
            const auto now = Clock::now();
            std::error_code ec;
            // The error code form does not throw if the folder does not exist yet; the loop then
            // has nothing to visit.
            for (const auto& e : fs::directory_iterator(acq / "img", ec)) {
                const std::string name = e.path().filename().string();
                if (e.path().extension() == ".jpg") {
                    // The number follows the first "f" of the name: "c1_1_1_1f17.jpg" gives 17.
                    // emplace() keeps the time of the first sight and ignores later ones.
                    const long n = std::atol(name.c_str() + name.find('f') + 1);
                    frameSeen.emplace(n, now);
                }
            }
            std::ifstream trails(acq / "worm_trails.csv", std::ios::binary);
            if (trails) {
                // Each pass reads only what was added since the last one. A line still being
                // written waits in partial until its end arrives.
                trails.seekg(readTo);
                std::string chunk((std::istreambuf_iterator<char>(trails)), {});
                readTo += static_cast<std::streamoff>(chunk.size());
                partial += chunk;
                size_t nl;
                while ((nl = partial.find('\n')) != std::string::npos) {
                    const std::string l = partial.substr(0, nl);
                    partial.erase(0, nl + 1);
                    // Only lines that begin with a digit count, which passes over a heading; the
                    // leading number is taken as the frame.
                    if (!l.empty() && l[0] >= '0' && l[0] <= '9') {
                        rowsSeen.emplace(std::atol(l.c_str()), now);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string ended;
    // Other output is skipped, up to 100 lines. A silent run is given up after 100 waits of 30 s,
    // which is 50 minutes.
    for (int i = 0; i < 100 && ended.empty(); ++i) {
        const std::string l = run.line(30000);
        if (l.rfind("station " + station + " ended", 0) == 0) {
            ended = l;
        }
    }
    const auto endedAt = Clock::now();
    // Must come before the join, as the watcher loops until it sees the flag.
    done = true;
    watcher.join();

    std::vector<double> delays;
    // A frame whose rows never appeared adds no delay, so the second count printed can be lower
    // than the first.
    for (const auto& [n, seen] : frameSeen) {
        if (auto r = rowsSeen.find(n); r != rowsSeen.end()) {
            delays.push_back(Ms(seen, r->second));
        }
    }
    const double lapseMs = std::atof(lapse.c_str()) * 60000;
    std::printf("%s link, station %s, lapse %s min: %zu frames on disk, %zu tracked\n",
                network ? "network" : "serial", station.c_str(), lapse.c_str(), frameSeen.size(),
                delays.size());
    std::printf("per-frame delay (frame on disk -> its rows in worm_trails.csv): median %.0f ms, "
                "p95 %.0f ms, max %.0f ms\n",
                Percentile(delays, 0.5), Percentile(delays, 0.95), Percentile(delays, 1.0));
    // The map is sorted by frame number, so its last entry is the highest frame.
    const long lastFrame = frameSeen.empty() ? -1 : frameSeen.rbegin()->first;
    if (lastFrame >= 0) {
        std::printf("last frame (%ld) on disk %.1f s after the start\n", lastFrame,
                    Ms(startedAt, frameSeen.rbegin()->second) / 1000);
    }
    std::printf("station finished %.1f s after its lapse (lapse counted from the start line)\n",
                (Ms(startedAt, endedAt) - lapseMs) / 1000);
    fs::remove_all(dir);
    return ended.empty() ? 1 : 0;
}
