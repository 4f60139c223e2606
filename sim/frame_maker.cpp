/*
 * Turns a station number and a plate time into a JPEG and the truth text that goes with it. make
 * checks the station, moves that station's plate to the tick, draws the poses and derives both
 * truth texts from those same poses. Plates, renderers and the frame buffer are kept between
 * calls, so calls must not overlap.
 */
#include "frame_maker.h"

#include "assay_spots.h"
#include "ground_truth.h"
#include "jpeg_encoder.h"
#include "rng.h"

namespace nd::sim {

FrameMaker::FrameMaker(const PlateSet& plates, std::uint64_t seed) : plates_(plates), seed_(seed) {}

Plate& FrameMaker::plate(int station) {
    auto& p = live_[static_cast<std::size_t>(station - 1)];
    if (!p)
        p = std::make_unique<Plate>(plates_[static_cast<std::size_t>(station - 1)], seed_, station);
    return *p;
}

std::vector<WormPose> FrameMaker::poses(int station, std::int64_t tick) {
    Plate& p = plate(station);
    p.advanceTo(tick);
    return p.poses();
}

util::Status FrameMaker::make(const FrameRequest& request, RenderedFrame& out) {
    if (request.station < 1 || request.station > kStationCount)
        return util::MakeError("station " + std::to_string(request.station) + " is outside 1..8");
    const auto poses = this->poses(request.station, request.tick);
    // Looking up a new size inserts an empty pointer, which is filled below once per size.
    auto& renderer = renderers_[{request.width, request.height}];
    if (!renderer)
        renderer = std::make_unique<Renderer>(FrameGeometry::forSize(request.width, request.height),
                                              seed_);
    // Built from tick and station, not from a call counter, so the order of requests does not
    // change it.
    const std::uint64_t noiseSeed = mixSeed(static_cast<std::uint64_t>(request.tick),
                                            static_cast<std::uint64_t>(request.station));
    renderer->render(poses, request.station, request.light, noiseSeed, frame_);
    if (auto encoded = encodeJpeg(frame_, jpegQualityFor(request.cameraQuality), out.jpeg);
        !encoded)
        return encoded;
    out.truth = truthBlock(request.frameIndex, request.station, poses, renderer->geometry());
    out.spotTruth = spotTruthLine(
        request.frameIndex, request.station,
        countInSpots(plates_[static_cast<std::size_t>(request.station - 1)].spotPct, poses));
    out.animals = static_cast<int>(poses.size());
    return {};
}

} // namespace nd::sim
