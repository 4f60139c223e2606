// Rendering and encoding one frame must stay well under the one-second frame pace of a
// live series (goal: under 30 ms for 1600 x 1200 with 100 animals).
#include "frame_maker.h"
#include "jpeg_encoder.h"
#include "renderer.h"

#include <benchmark/benchmark.h>

using namespace nd::sim;

namespace {

PlateSet hundredWorms() {
    PlateSet plates = defaultPlates();
    plates[0].worms = 100;
    return plates;
}

// The whole path of a series frame: simulate one more second, render, encode.
void BM_RenderAndEncode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    FrameMaker maker(hundredWorms(), 1);
    FrameRequest r;
    r.station = 1;
    r.width = width;
    r.height = height;
    RenderedFrame out;
    // Builds the background once, as a live series does.
    if (auto made = maker.make(r, out); !made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        r.tick += kTicksPerSecond;
        if (auto made = maker.make(r, out); !made)
            state.SkipWithError(made.error().c_str());
        bytes = out.jpeg.size();
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderAndEncode)->Arg(1600)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_RenderOnly(benchmark::State& state) {
    Plate plate(hundredWorms()[0], 1, 1);
    plate.advanceTo(100);
    const auto poses = plate.poses();
    Renderer renderer(FrameGeometry::forSize(1600, 1200));
    Frame frame;
    std::uint64_t n = 0;
    for (auto _ : state)
        renderer.render(poses, 1, Lighting{}, ++n, frame);
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
    Plate plate(hundredWorms()[0], 1, 1);
    const auto poses = plate.poses();
    Renderer renderer(FrameGeometry::forSize(1600, 1200));
    Frame frame;
    renderer.render(poses, 1, Lighting{}, 1, frame);
    std::vector<std::uint8_t> jpeg;
    for (auto _ : state)
        if (auto encoded = encodeJpeg(frame, jpegQualityFor(16), jpeg); !encoded)
            state.SkipWithError(encoded.error().c_str());
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
