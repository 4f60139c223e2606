// Speed and peak memory of the tracking report on a synthetic recording of 3,000 frames
// with about 333 worms (1,000,000 track rows), 5-minute blocks: once in process through
// the engine, once as a "nemacli report" child process. Prints medians of five runs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/tracking_report.h"

namespace fs = std::filesystem;

namespace {

// Builds a seeded track file in a temporary acquisition folder, then times how long a report over
// it takes, first through WriteTrackingReport and then through forked nemacli processes that read
// the same folder. The file has to be written before either half runs, and the folder is removed
// at the end. WriteTracks rounds the track count up, so 1,000,000 rows over 3,000 frames give 334
// tracks; the row limit then ends the file four rows into frame 2994. Each position is a random
// walk of at most 6 pixels per frame and axis.
void WriteTracks(const fs::path& path, long long rows, int frames) {
    const int tracks = static_cast<int>((rows + frames - 1) / frames);
    // The fixed seed makes repeated benchmark runs on one build work on the same data.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-6, 6);
    std::uniform_int_distribution<int> shape(0, 65535);
    std::uniform_int_distribution<int> lostDraw(0, 49);
    std::vector<int> x(static_cast<size_t>(tracks)), y(static_cast<size_t>(tracks));
    for (int i = 0; i < tracks; ++i) {
        // Start positions fall in 350..1049 and 220..979, inside the limits that the walk is
        // clamped to below.
        x[static_cast<size_t>(i)] = 350 + (i * 37) % 700;
        y[static_cast<size_t>(i)] = 220 + (i * 53) % 760;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string buf = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    long long written = 0;
    for (int frame = 0; frame < frames && written < rows; ++frame) {
        for (int i = 0; i < tracks && written < rows; ++i, ++written) {
            auto& px = x[static_cast<size_t>(i)];
            auto& py = y[static_cast<size_t>(i)];
            px = std::clamp(px + step(rng), 330, 1100);
            py = std::clamp(py + step(rng), 200, 1000);
            const int lost = lostDraw(rng) == 0 ? 1 : 0;
            char line[96];
            // snprintf returns the full length even when it cuts the text, so the append needs the
            // line to fit. With four-digit frames and positions a line stays well below 96
            // characters.
            const int n = std::snprintf(line, sizeof line, "%d;%d;%d;%d;%d;%d;%d;%d;%d\r\n", frame,
                                        i, px, py, lost, 40 + i % 20, 9, 7, shape(rng));
            buf.append(line, static_cast<size_t>(n));
        }
        // Flushing in pieces of about 1 MiB keeps this generator from holding the whole file,
        // which would raise the peak memory reported later.
        if (buf.size() > (1 << 20)) {
            std::fwrite(buf.data(), 1, buf.size(), f);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
}

// Takes a copy because it sorts. The list must not be empty; of five values it returns the third
// smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const long long rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const int frames = 3000;
    const fs::path root =
        fs::temp_directory_path() / ("nd_analysis_bench_" + std::to_string(getpid()));
    const fs::path acq = root / "proj" / "20250131_1405_bench_[1]_Station1";
    fs::create_directories(acq);
    WriteTracks(acq / "worm_trails.csv", rows, frames);
    std::printf("track file: %lld rows, %.1f MB\n", rows,
                static_cast<double>(fs::file_size(acq / "worm_trails.csv")) / 1e6);

    nd::analysis::AnalysisSettings s;
    s.AcquisitionPath = acq.string();
    // The pixel spans are the clamp limits of the generated tracks, so x gets 770 / 35 = 22 pixels
    // per mm.
    s.PxPerMmX = (1100 - 330) / 35.0;
    s.PxPerMmY = (1000 - 200) / 35.0;
    std::vector<double> engine;
    for (int run = 0; run < 5; ++run) {
        s.ReportName = "bench" + std::to_string(run);
        const auto t0 = std::chrono::steady_clock::now();
        const nd::util::Status o = nd::analysis::WriteTrackingReport(s, nd::util::LocalDateTime{});
        const auto t1 = std::chrono::steady_clock::now();
        if (!o.ok()) {
            std::fprintf(stderr, "%s\n", o.error().c_str());
            return 1;
        }
        engine.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    rusage self{};
    // This peak covers the process's whole life so far, track writing included. ru_maxrss counts
    // kilobytes on Linux, hence the division by 1024.
    getrusage(RUSAGE_SELF, &self);
    const double e = Median(engine);
    std::printf("engine:  median %.3f s, %.2f M rows/s, peak RSS of this process %.1f MB\n", e,
                static_cast<double>(rows) / e / 1e6, static_cast<double>(self.ru_maxrss) / 1024);

    const std::string nemacli = NEMADESK_APP_DIR "/nemacli";
    if (fs::exists(nemacli)) {
        std::vector<double> cli;
        long peak = 0;
        for (int run = 0; run < 5; ++run) {
            const std::string name = "cli" + std::to_string(run);
            const auto t0 = std::chrono::steady_clock::now();
            std::fflush(stdout); // the child must not repeat what is still buffered
            const pid_t pid = fork();
            if (pid == 0) {
                std::freopen("/dev/null", "w", stdout);
                execl(nemacli.c_str(), "nemacli", "report", acq.c_str(), "--name", name.c_str(),
                      static_cast<char*>(nullptr));
                // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
                // inherited from the parent, and 127 ends the benchmark through the status check
                // below.
                _exit(127);
            }
            int status = 0;
            rusage child{};
            // wait4 returns the usage of this one child, whereas RUSAGE_CHILDREN would mix all
            // runs. The wall time includes process start and exit.
            wait4(pid, &status, 0, &child);
            const auto t1 = std::chrono::steady_clock::now();
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "nemacli failed\n");
                return 1;
            }
            cli.push_back(std::chrono::duration<double>(t1 - t0).count());
            peak = std::max(peak, child.ru_maxrss);
        }
        const double c = Median(cli);
        std::printf("nemacli: median %.3f s, %.2f M rows/s, peak RSS %.1f MB\n", c,
                    static_cast<double>(rows) / c / 1e6, static_cast<double>(peak) / 1024);
    }
    fs::remove_all(root);
    return 0;
}
