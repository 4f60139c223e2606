// How long reprocessing takes per frame and per acquisition:
//   BatchPath        the workbench's batch under /bin/sh: picdec and blobscan started
//                    for every frame, then the track rebuild
//   InProcessPath    what nemacli reprocess does: the same steps in this process
//   DecodeDetect     the limit: one frame decoded and detected in memory, nothing else
//   NemacliJobs/N    nemacli reprocess --jobs N over four acquisitions (acquisitions per
//                    minute; two jobs gain only where two cores are free)
// The acquisitions are recorded by ruvari8-sim into a temporary folder first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/jpeg_decode.h"
#include "platform/batch_script.h"
#include "platform/child_process.h"
#include "tools/detect/detector_cli.h"
#include "training/detection_params.h"
#include "util/text_file.h"
#include "workbench/core/headless_reprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall time of the timed loop divided by `per`, in milliseconds: the work runs in child
// processes too, so neither CPU time nor the library's rates say it.
double MsPer(Clock::time_point start, const benchmark::State& state, double per) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return ms / (static_cast<double>(state.iterations()) * per);
}

constexpr int kFrames = 300;
constexpr int kAcquisitions = 4;
const char kTraining[] =
    "xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\ntl 6.8\r\n"
    "th 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt 31.25\r\nmm 35\r\n";

nd::platform::CommandLine App(const char* name, std::vector<std::string> args) {
    nd::platform::CommandLine command;
    command.program = std::string(NEMADESK_APP_DIR) + "/" + name;
    command.args = std::move(args);
    return command;
}

// The recordings, made once: proj/a0..a3 with kFrames frames each.
const fs::path& Project() {
    static const fs::path project = [] {
        const fs::path p = fs::temp_directory_path() /
                           ("nd_reprocess_bench_" + std::to_string(std::random_device{}())) /
                           "proj";
        for (int k = 0; k < kAcquisitions; ++k) {
            const fs::path acq = p / ("a" + std::to_string(k));
            const int status = nd::platform::RunAndWait(
                App("ruvari8-sim",
                    {"record", "--out", acq.string(), "--frames", std::to_string(kFrames),
                     "--station", "1", "--seed", std::to_string(k + 1)}),
                true);
            if (status != 0) {
                std::fprintf(stderr, "ruvari8-sim record failed (%d)\n", status);
                std::exit(1);
            }
            std::ofstream(acq / "training.dat", std::ios::binary) << kTraining;
        }
        return p;
    }();
    return project;
}

void Reprocess(benchmark::State& state, bool inProcess) {
    const std::string acq = (Project() / "a0").string();
    nd::workbench::HeadlessReprocessOptions options;
    options.installFolder = NEMADESK_APP_DIR;
    options.workFolder = (Project().parent_path() / "work").string();
    options.inProcess = inProcess;
    const auto start = Clock::now();
    for (auto _ : state) {
        auto result = nd::workbench::ReprocessHeadless(acq, options);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
    }
    state.counters["ms_per_frame"] = MsPer(start, state, kFrames);
}

void BM_BatchPath(benchmark::State& state) {
    Reprocess(state, false);
}
BENCHMARK(BM_BatchPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_InProcessPath(benchmark::State& state) {
    Reprocess(state, true);
}
BENCHMARK(BM_InProcessPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DecodeDetect(benchmark::State& state) {
    const fs::path acq = Project() / "a0";
    auto jpeg = nd::util::ReadFile(acq / "img" / "c1_1_1_1f5.jpg");
    auto words = nd::training::DetectorArgs(acq.string());
    if (!jpeg || !words) {
        state.SkipWithError("no frame or training");
        return;
    }
    std::vector<std::string> args{(acq / "img" / "c1_1_1_1f5.pgm").string()};
    for (const auto& w : nd::platform::SplitOptionWords(*words))
        args.push_back(w.prefix);
    args.push_back("-ti5");
    std::ostringstream messages;
    auto run = nd::detect::ParseDetectorArgs({"blobscan", false}, args, messages);
    if (!run) {
        state.SkipWithError(run.error().c_str());
        return;
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        auto gray = nd::imaging::DecodeJpegGray(*jpeg, 1);
        auto found = nd::detect::DetectWorms(*gray, run->params);
        benchmark::DoNotOptimize(found);
    }
    state.counters["ms_per_frame"] = MsPer(start, state, 1);
}
BENCHMARK(BM_DecodeDetect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NemacliJobs(benchmark::State& state) {
    std::vector<std::string> args{"reprocess", "--jobs", std::to_string(state.range(0))};
    for (int k = 0; k < kAcquisitions; ++k)
        args.push_back((Project() / ("a" + std::to_string(k))).string());
    const auto start = Clock::now();
    for (auto _ : state) {
        if (nd::platform::RunAndWait(App("nemacli", args), true) != 0) {
            state.SkipWithError("nemacli reprocess failed");
            return;
        }
    }
    state.counters["acquisitions_per_minute"] = 60000.0 / MsPer(start, state, kAcquisitions);
}
BENCHMARK(BM_NemacliJobs)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Project().parent_path(), ec);
    return 0;
}
