// Timing of the image-set verification on 100 recorded 1600 x 1200 colour frames of the
// simulated instrument, as medians of repeated runs (wall and CPU time):
//   the verification as the screen runs it (each frame read once, only the rows the five
//   spots cover decoded, then the 6 % rule);
//   for comparison, a full decode of every frame at full size, the least a reading of
//   whole frames would cost.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "batch/image_set.h"
#include "batch/verification.h"
#include "imaging/jpeg_decode.h"
#include "tests/support/must.h"
#include "tests/support/run_program.h"
#include "util/text_file.h"

namespace {

using namespace nd;

struct Times {
    double wallMs, cpuMs;
};

Times Median(int runs, const std::function<void()>& body) {
    std::vector<double> wall, cpu;
    body(); // warm the page cache
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        body();
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

} // namespace

int main() {
    testing::TempDir dir("bench");
    const auto acq = (dir / "acq").string();
    const auto rec =
        testing::RunApp("ruvari8-sim", {"record", "--out", acq, "--frames", "100", "--seed", "3"});
    if (rec.status != 0) {
        std::fprintf(stderr, "recording failed: %s\n", rec.err.c_str());
        return 1;
    }
    const std::string img = acq + "/img";
    const auto range = batch::FindFrameRange(img);
    const auto spots = batch::SpotPositions(batch::PlateRegion{});
    std::vector<std::string> frames;
    for (int n = 0; n <= range->highest; ++n) {
        frames.push_back(batch::FramePath(range->prefix, n));
    }

    int errors = 0;
    const auto verify = Median(9, [&] {
        std::vector<batch::FrameMeasure> measures(frames.size());
        for (size_t n = 0; n < frames.size(); ++n) {
            auto v = batch::MeasureFrameFile(frames[n], spots);
            measures[n] = {batch::FrameMeasure::Kind::Measured, v ? *v : batch::SpotValues{}, {}};
        }
        errors = static_cast<int>(batch::JudgeFrames(measures, range->prefix.file).errors.size());
    });
    const auto full = Median(5, [&] {
        for (const auto& f : frames) {
            auto data = util::ReadFile(f);
            testing::Must(imaging::DecodeRgbRows(
                              *data, [](int, int h) { return h - 1; }, [](int) { return true; },
                              [](int, const unsigned char*) {}),
                          "decoding a frame");
        }
    });
    std::printf("%-52s %10s %10s\n", "100 frames 1600x1200", "wall ms", "cpu ms");
    std::printf("%-52s %10.1f %10.1f\n", "verification (spot rows only, one read per frame)",
                verify.wallMs, verify.cpuMs);
    std::printf("%-52s %10.1f %10.1f\n", "full RGB decode of every frame", full.wallMs, full.cpuMs);
    std::printf("reading errors found: %d (a clean recording: 0)\n", errors);
    return 0;
}
