// Timings of the trackers, printed as medians:
//  - the reprocessing tracker over 300 frames with 200 worms each, in process (filter +
//    retrack, as `nemacli retrack` runs them) and as the whole `nemacli retrack` process;
//  - one live tracker step with 200 worms and 2,000 finished tracks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tracking/live_tracker.h"
#include "tracking/retrack.h"
#include "workbench/core/bad_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Appends the low 16 bits of v, high byte first: 300 becomes 0x01 0x2C. Higher bits are dropped,
// and the mask makes a negative value come out in two's complement.
void Put16(std::string& out, int v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// Worms on a random walk of up to 3 px per frame, at least 40 px apart at the start.
std::string WormsFile(int frames, int worms, unsigned seed) {
    // The seed fixes the whole walk, so repeated benchmark runs work on the same worms.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-3, 3);
    std::vector<std::pair<int, int>> pos;
    for (int k = 0; k < worms; ++k) {
        // Places 25 worms per row on a 50 px grid. Worm k = 27 is in the second row and third
        // column, at x = 200 and y = 150.
        pos.emplace_back(100 + 50 * (k % 25), 100 + 50 * (k / 25));
    }
    std::string out;
    for (int f = 0; f < frames; ++f) {
        // The first byte is 2 in frame 0 and the high byte of the 24-bit frame number in later
        // frames. The low 16 bits follow, so frame 300 is written as 0, 1, 44.
        out.push_back(static_cast<char>(f == 0 ? 2 : (f >> 16) & 0xFF));
        Put16(out, f & 0xFFFF);
        // The count is a single byte, as is the worm number k + 1 below, so `worms` must not
        // exceed 255.
        out.push_back(static_cast<char>(worms));
        Put16(out, 0);
        for (int k = 0; k < worms; ++k) {
            auto& [x, y] = pos[static_cast<std::size_t>(k)];
            x += step(rng);
            y += step(rng);
            out.push_back(static_cast<char>(k + 1));
            // One worm takes 14 bytes: its number, six 16-bit values and a final byte. With 6
            // bytes before and 6 after the worms, a frame of 200 worms is 2,812 bytes long.
            for (const int v : {x, y, 30, 8, 4, 1234}) {
                Put16(out, v);
            }
            out.push_back(static_cast<char>(20));
        }
        out.append(6, '\0');
    }
    return out;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. The trackers
// can therefore open the file right after the call.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes a copy, so sorting leaves the caller's list in run order. The list must not be empty; for
// an even count the upper of the two middle values is returned.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main() {
    const nd::testing::TempDir scratch("tracking_bench");
    const fs::path root = scratch.path();
    fs::create_directories(root / "retrack");
    fs::create_directories(root / "live");

    // Reprocessing: 300 frames x 200 worms.
    const std::string acq = (root / "retrack").string();
    Write(root / "retrack" / "xy_worms.bin", WormsFile(300, 200, 1));
    std::vector<double> core;
    std::vector<double> cpu;
    long rows = 0;
    for (int run = 0; run < 21; ++run) {
        const auto t0 = Clock::now();
        // The CPU clock is started after the wall clock and read before it, so the CPU interval
        // lies inside the wall interval. The filter's usability table feeds the retracking, so
        // both calls belong to one measured run.
        const std::clock_t c0 = std::clock();
        auto filter = nd::workbench::FilterBadFrames(acq, false);
        auto result = nd::tracking::RetrackAcquisition(acq, filter->table.usability,
                                                       nd::tracking::RetrackOptions{});
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        core.push_back(Ms(Clock::now() - t0));
        rows = result->rows;
    }
    std::printf("retrack 300 frames x 200 worms, in process: median %.2f ms wall, %.2f ms CPU "
                "(%ld rows)\n",
                Median(core), Median(cpu), rows);
    // The whole-process timing is left out when the program has not been built. The in-process
    // result above is printed either way.
    if (fs::exists(fs::path(NEMADESK_APP_DIR) / "nemacli")) {
        std::vector<double> process;
        std::vector<double> processCpu;
        for (int run = 0; run < 11; ++run) {
            const auto t0 = Clock::now();
            const auto r = nd::testing::RunApp("nemacli", {"retrack", acq});
            // A failed run ends the series but not the benchmark. Runs that were timed before it
            // still give a median, and with none the summary line is skipped.
            if (r.status != 0) {
                std::printf("nemacli retrack failed: %s\n", r.err.c_str());
                break;
            }
            process.push_back(Ms(Clock::now() - t0));
            processCpu.push_back(r.cpuMs);
        }
        if (!process.empty()) {
            std::printf("nemacli retrack process (start to exit): median %.2f ms "
                        "wall, %.2f ms CPU\n",
                        Median(process), Median(processCpu));
        }
    }

    // Live: 2,000 finished tracks, 200 live worms, one block per step.
    const int kSteps = 200;
    const std::string live = (root / "live").string();
    // One frame more than the timed steps: frame 0 is used up by the set-up call, and the
    // remaining 200 serve one step each.
    const std::string bytes = WormsFile(kSteps + 1, 200, 2);
    Write(root / "live" / "xy_worms.bin", bytes);
    nd::tracking::LiveRecording rec;
    nd::tracking::StartLiveRecording(rec, live, 24, 24);
    // Frame 0 through the tracker, then 2,000 finished tracks slipped in front of the
    // live ones (IDs 0..1999 finished, 2000..2199 live).
    auto first = nd::tracking::TrackNextFrame(rec, 28);
    if (!first || first->frame != 0) {
        std::printf("live setup failed\n");
        return 1;
    }
    std::vector<nd::tracking::Track> tracks(2000);
    for (auto& t : tracks) {
        t.LastX = 50;
        t.LastY = 50;
        t.Lost = nd::tracking::kLostLimit;
    }
    // The real tracks go behind the finished ones, and the motion entries below are put in the
    // same order. Entry i of both lists must describe the same track.
    tracks.insert(tracks.end(), rec.table.tracks.begin(), rec.table.tracks.end());
    rec.table.tracks = tracks;
    std::vector<nd::tracking::LiveMotion> motion(2000);
    for (auto& m : motion) {
        m.Steps = 40;
        m.DistanceMm = 3;
        // Agrees with the two fields above: 3 mm over 40 steps is 0.075 per step.
        m.Speed = 0.075;
    }
    motion.insert(motion.end(), rec.motion.begin(), rec.motion.end());
    rec.motion = motion;
    rec.ring.resize(rec.table.tracks.size());
    std::vector<double> steps;
    for (int k = 0; k < kSteps; ++k) {
        const auto t0 = Clock::now();
        auto step = nd::tracking::TrackNextFrame(rec, 28);
        // The time is taken before the result is checked, so the check and its message stay out of
        // the measurement. A negative frame number counts as failure just as a missing result
        // does.
        steps.push_back(Ms(Clock::now() - t0));
        if (!step || step->frame < 0) {
            std::printf("live step failed\n");
            return 1;
        }
    }
    std::printf("live step, 200 worms + 2000 finished tracks: median %.3f ms (max %.3f ms, "
                "%d tracks)\n",
                Median(steps), *std::max_element(steps.begin(), steps.end()), rec.table.count());
    return 0;
}
