#pragma once
// The simulated instrument behind both of its interfaces: the serial command
// vocabulary and the camera's HTTP variables act on this one state (carousel, lights,
// camera settings, the running image series). It knows nothing of wires or sockets.
#include "carousel.h"
#include "faults.h"
#include "frame_maker.h"
#include "ground_truth.h"
#include "plate_config.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::sim {

struct InstrumentOptions {
    PlateSet plates = defaultPlates();
    std::uint64_t seed = 1;
    int travelMsPerStation = 1000; ///< carousel travel time per station of distance
    int width = 1600;              ///< camera frame size until changed over HTTP
    int height = 1200;
    FaultSet faults;           ///< drop-frames and flash act here
    std::string truthPath;     ///< empty: no ground truth
    std::string spotTruthPath; ///< empty: no per-frame counts of animals in the spots
};

/// What goes back over the serial link for one command.
struct SerialAnswer {
    enum class Kind { Text, Binary, None };
    Kind kind = Kind::Text;
    std::string text;               ///< without the line feed
    std::vector<std::uint8_t> data; ///< payload of a binary frame
};

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
};

inline constexpr const char* kVersionLine = "RUVARi8 simulator 1.0";

class Instrument {
public:
    using Clock = std::function<std::int64_t()>; ///< monotonic milliseconds

    explicit Instrument(InstrumentOptions options, Clock clock = {});

    /// Opens the ground-truth file when one was asked for.
    util::Status openTruth();

    SerialAnswer serialCommand(const std::string& command);

    HttpReply httpControl(const std::string& var, const std::string& val);
    HttpReply httpStatus();
    HttpReply httpCapture(bool flash = false);

    bool shutdownRequested() const;
    double lightLevel() const;
    bool blueLight() const;

private:
    std::int64_t now() const { return clock_() - startMs_; }
    std::int64_t plateTick() const { return now() / (1000 / kTicksPerSecond); }
    /// Renders the current station now (frameIndex -1) or frame j of the series: its JPEG.
    util::Expected<std::vector<std::uint8_t>> render(int station, std::int64_t tick, int frameIndex,
                                                     bool flash);
    SerialAnswer transmit(const std::string& number);

    InstrumentOptions options_;
    Clock clock_;
    std::int64_t startMs_ = 0;
    mutable std::mutex mutex_;
    FrameMaker maker_;
    Carousel carousel_;
    TruthWriter truth_;
    TruthWriter spotTruth_;
    double lightLevel_ = 5.0;
    bool blue_ = false;
    bool lensCorrection_ = false;
    int cameraQuality_ = 16;
    int aecValue_ = 1200;
    int agcGain_ = 0;
    int pixelCorrection_ = 0;
    bool shutdown_ = false;
    // The running series: CAPTURE=count fixes its station and start time.
    int seriesCount_ = 0;
    int seriesStation_ = 1;
    std::int64_t seriesStartTick_ = 0;
};

} // namespace nd::sim
