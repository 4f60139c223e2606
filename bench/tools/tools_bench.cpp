// Timing of the image tools on full-size frames, as medians of repeated runs:
//   picdec against djpeg -grayscale (whole program runs) at 1/1 and 1/8;
//   blobscan on a 1600 x 1200 frame with 100 worms (detector alone and whole program);
//   beamgrid on a block of ten 200 x 150 frames (activity alone and whole program).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include "imaging/block_activity.h"
#include "imaging/image_ops.h"
#include "imaging/pgm.h"
#include "tests/imaging/jpeg_fixture.h"
#include "tests/support/must.h"
#include "tests/support/run_program.h"
#include "tests/tools/synthetic_plate.h"
#include "tools/detect/detector.h"
#include "training/measure/sample_measure.h"
#include "util/text_file.h"

namespace {

using namespace nd;
using Clock = std::chrono::steady_clock;

// Calls body once untimed and then `runs` times, sorts the times and returns the element at index
// runs / 2. With the 21 runs used in main that is index 10, the exact middle. `runs` must be at
// least 1, since an empty vector has no middle element to return.
double MedianMs(int runs, const std::function<void()>& body) {
    std::vector<double> ms;
    body(); // warm the caches and the page cache
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// CPU time (user + system) of one program run: on a shared, loaded machine the wall time
// of a short run mostly measures the scheduler, its CPU time measures the program.
// Also gives the run's page faults: on a virtual machine each one is costly.
double RunCpuMs(const std::string& program, const std::vector<std::string>& args,
                long* pageFaults = nullptr) {
    const testing::ProgramResult r = testing::RunProgram(program, args);
    // Callers that want only the time leave the pointer null. With a pointer, the count is copied
    // whatever the status is.
    if (pageFaults) {
        *pageFaults = r.pageFaults;
    }
    // A status of -1 is passed on as a time of -1. It sorts in front of the real times and is
    // counted like any other run, so a median of -1 in the output means that more than half of the
    // runs ended that way.
    const double ms = r.status == -1 ? -1 : r.cpuMs;
    return ms;
}

// Alternates the two programs as MedianPairMs does, but takes CPU time from RunCpuMs instead of
// the wall clock and has no untimed first round. In main it follows the wall-clock timing of the
// same commands, so the files are already in the page cache.
std::pair<double, double> MedianCpuPairMs(int runs, const std::string& a,
                                          const std::vector<std::string>& aArgs,
                                          const std::string& b,
                                          const std::vector<std::string>& bArgs) {
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(RunCpuMs(a, aArgs));
        tb.push_back(RunCpuMs(b, bArgs));
    }
    // Each list is sorted by itself, so the two medians may come from different rounds. A ratio of
    // them compares typical runs and is not a median of per-round ratios.
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// Two programs timed in alternation, so a change in the machine's load hits both alike.
std::pair<double, double> MedianPairMs(int runs, const std::function<void()>& a,
                                       const std::function<void()>& b) {
    std::vector<double> ta, tb;
    // One untimed call of each body, so that neither pays for cold caches in the first timed
    // round.
    a();
    b();
    for (int i = 0; i < runs; ++i) {
        // k = 0 times a into ta and k = 1 times b into tb. Both use the same code path, so the
        // overhead of the measurement is equal for the two.
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            (k == 0 ? a : b)();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            (k == 0 ? ta : tb).push_back(ms);
        }
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

} // namespace

// Renders one plate and reuses it for the decoder, detector and blobscan timings, then renders ten
// shifted frames for the activity timings. The sections share the img folder and must keep their
// order, because a later one overwrites a file of an earlier one.
int main() {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    fs::create_directories(dir.path() / "img");
    const std::string app = NEMADESK_APP_DIR;

    testing::PlateScene scene;
    scene.worms = testing::ScatterWorms(scene, 100, 40, 1);
    const auto plate = testing::RenderPlate(scene, 1);
    const auto jpeg = (dir.path() / "frame.jpg").string();
    // Written once before the loop, so both decoders read the same bytes at both scales.
    testing::Must(util::WriteFileAtomic(jpeg, testing::EncodeJpeg(plate, 85)), "writing the frame");

    std::printf("%-44s %10s\n", "", "median ms");
    for (const std::string scale : {"1/1", "1/8"}) {
        const auto out = (dir.path() / "out.pgm").string();
        // 31 rounds give 31 times per program, and the median is the sixteenth smallest. Both
        // programs write to the same output path, so a run replaces the picture of the run before
        // it.
        const auto [ours, ref] = MedianPairMs(
            31,
            [&] {
                testing::RunProgram(app + "/picdec",
                                    {"-grayscale", "-scale", scale, "-outfile", out, jpeg});
            },
            [&] {
                testing::RunProgram("/usr/bin/djpeg",
                                    {"-grayscale", "-scale", scale, "-outfile", out, jpeg});
            });
        std::printf("picdec %-5s 1600x1200                      %10.2f\n", scale.c_str(), ours);
        // The ratio is picdec over djpeg: 5 ms against 10 ms prints 0.50, and a value below 1
        // means that picdec was faster.
        std::printf("djpeg  %-5s 1600x1200                      %10.2f   ratio %.2f\n",
                    scale.c_str(), ref, ours / ref);
        // One argument list serves both programs, which keeps the CPU comparison on the same
        // options, input and output.
        const std::vector<std::string> args = {"-grayscale", "-scale", scale,
                                               "-outfile",   out,      jpeg};
        const auto [oursCpu, refCpu] =
            MedianCpuPairMs(41, app + "/picdec", args, "/usr/bin/djpeg", args);
        std::printf("  CPU time: picdec %.2f, djpeg %.2f              ratio %.2f\n", oursCpu,
                    refCpu, oursCpu / refCpu);
    }

    // Trained from eight of the worms, as the operator would.
    detect::DetectorParams params;
    {
        // The view is built from a pointer into plate.pixels, so plate must stay alive and its
        // pixel buffer must not be reallocated while samples are measured.
        const training::GrayView view{plate.pixels.data(), plate.width, plate.height};
        std::vector<training::SampleMeasure> samples;
        for (int i = 0; i < 8; ++i) {
            // The known centres of the rendered worms stand in for positions picked by hand. They
            // are rounded to whole pixels first, so a centre at 412.6 is measured at 413.
            samples.push_back(training::MeasureSample(view, std::round(scene.worms[i].x),
                                                      std::round(scene.worms[i].y), 36));
        }
        const auto r = *training::AggregateSamples(samples);
        params.pl = r.pixMin;
        params.ph = r.pixMax;
        // The relative limits are scaled by 100 for the detector, so a relMin of 0.2 becomes a tl
        // of 20. The other limits are taken over unscaled.
        params.tl = r.relMin * 100;
        params.th = r.relMax * 100;
        params.ll = r.lenMin;
        params.lh = r.lenMax;
        params.al = r.contrastMin;
    }
    // Set inside the timed body, so after MedianMs it holds the count of the last run. It lets a
    // reader of the output see whether the timed detector really found worms.
    size_t found = 0;
    const double detect =
        MedianMs(21, [&] { found = detect::DetectWorms(plate, params).detections.size(); });
    std::printf("detector, 1600x1200, 100 worms (%3zu found)     %10.2f\n", found, detect);
    const auto pgm = (dir.path() / "img" / "c1_1_1_1f1.pgm").string();
    // Written before the timing starts. The same file is read by the next measurement and by
    // blobscan further down.
    testing::Must(imaging::WritePgm(pgm, plate), "writing the frame");
    // Comparing this median with the detector's own shows roughly what reading the file costs.
    const double readAndDetect = MedianMs(21, [&] {
        auto img = imaging::ReadPgm(pgm);
        detect::DetectWorms(*img, params);
    });
    std::printf("PGM read + detector                            %10.2f\n", readAndDetect);
    // %g prints up to six significant digits and drops trailing zeros, so 20.0 becomes "20" and
    // 12.5 stays "12.5". Its longest output fits well inside the 32 bytes.
    const auto fmt = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return std::string(b);
    };
    // Each value is joined to its flag without a space, so a pl of 12.5 is passed as "-pl12.5".
    // The pl, ph, tl, th, ll, lh and al values come from the training step, and the other numbers
    // are fixed.
    const std::vector<std::string> args = {pgm,
                                           "-xs335",
                                           "-xe1170",
                                           "-ys215",
                                           "-ye1035",
                                           "-bs35",
                                           "-pl" + fmt(params.pl),
                                           "-ph" + fmt(params.ph),
                                           "-pt20",
                                           "-tl" + fmt(params.tl),
                                           "-th" + fmt(params.th),
                                           "-tt20",
                                           "-ll" + fmt(params.ll),
                                           "-lh" + fmt(params.lh),
                                           "-lt20",
                                           "-al" + fmt(params.al),
                                           "-at50",
                                           "-mt31.25",
                                           "-mm35",
                                           "-ti1"};
    // Wall time here includes starting the process, reading the picture and exiting, unlike the
    // in-process detector time above.
    const double blobscan = MedianMs(21, [&] { testing::RunProgram(app + "/blobscan", args); });
    std::printf("blobscan program run (start to exit)           %10.2f\n", blobscan);
    {
        // A second series of runs, because MedianMs only sees wall time. CPU times and page faults
        // are sorted separately, so the two printed medians may belong to different runs.
        std::vector<double> cpu;
        std::vector<long> faults;
        for (int i = 0; i < 21; ++i) {
            long f = 0;
            cpu.push_back(RunCpuMs(app + "/blobscan", args, &f));
            faults.push_back(f);
        }
        std::sort(cpu.begin(), cpu.end());
        std::sort(faults.begin(), faults.end());
        std::printf("  CPU time of a blobscan run                   %10.2f   page faults %ld\n",
                    cpu[cpu.size() / 2], faults[faults.size() / 2]);
    }

    std::vector<imaging::GrayImage> block;
    const auto reduced = imaging::ReduceByAveraging(plate, 8);
    // Each pass starts from a fresh copy of the scene, so the shift is 3 * f from the original and
    // does not add up. In the last frame the worms are 27 full-size pixels to the right, about 3.4
    // pixels after the reduction by 8.
    for (int f = 0; f < 10; ++f) {
        testing::PlateScene moved = scene;
        for (auto& w : moved.worms) {
            w.x += 3 * f;
        }
        auto frame = imaging::ReduceByAveraging(testing::RenderPlate(moved, 10 + f), 8);
        // For f = 1 this replaces the full-size c1_1_1_1f1.pgm that blobscan and the read timing
        // use, so those measurements must come before this loop.
        testing::Must(imaging::WritePgm(
                          dir.path() / "img" / ("c1_1_1_1f" + std::to_string(f) + ".pgm"), frame),
                      "writing a frame");
        // Moving empties frame, so it has to follow the write to disk.
        block.push_back(std::move(frame));
    }
    // The area and the 6 are the same numbers that beamgrid gets below as -xs41 -xe146 -ys26
    // -ye129 and -th6. Change both places together, or the two timings no longer cover the same
    // work.
    const double activity = MedianMs(21, [&] {
        imaging::ComputeBlockActivity(block, {41, 146, 26, 129}, 6);
    });
    std::printf("block activity, ten 200x150 frames             %10.2f\n", activity);
    // The first argument is only the common start of the file names. The -f0 to -f9 arguments
    // added next carry the numbers that complete the names written above.
    std::vector<std::string> bargs = {(dir.path() / "img" / "c1_1_1_1f").string(), "-xs41",
                                      "-xe146", "-ys26", "-ye129"};
    for (int f = 0; f < 10; ++f) {
        bargs.push_back("-f" + std::to_string(f));
    }
    bargs.push_back("-omicro\\m1.bmp");
    bargs.push_back("-th6");
    bargs.push_back("-q");
    const double beamgrid = MedianMs(21, [&] { testing::RunProgram(app + "/beamgrid", bargs); });
    std::printf("beamgrid program run (start to exit)           %10.2f\n", beamgrid);
    {
        std::vector<double> cpu;
        for (int i = 0; i < 21; ++i) {
            cpu.push_back(RunCpuMs(app + "/beamgrid", bargs));
        }
        std::sort(cpu.begin(), cpu.end());
        std::printf("  CPU time of a beamgrid run                   %10.2f\n", cpu[cpu.size() / 2]);
    }
    (void)reduced;
    // The timings are only printed and not held against a limit, so a slow result does not change
    // the exit status.
    return 0;
}
