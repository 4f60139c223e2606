/*
 * Answers serial commands and HTTP requests from one shared state, so a light set through one
 * interface shows in pictures asked for through the other. The command, HTTP and getter methods
 * take mutex_ once at the top, while render and transmit rely on their caller holding it. Pictures
 * come from render, which hands the current settings to the frame maker and writes the truth
 * files. openTruth has to run before the first picture if that picture is to be recorded.
 */
#include "instrument.h"

#include "assay_spots.h"

#include <charconv>

#include "util/time_scale.h"

namespace nd::sim {

namespace {

std::int64_t steadyMs() {
    return util::ScaledSteadyMs();
}

/// A whole decimal number within [lo, hi], nothing else.
bool readInt(const std::string& text, int lo, int hi, int& out) {
    if (text.empty())
        return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars skips no spaces and accepts no plus sign, and the end check refuses trailing
    // text, so "12" passes while " 12", "+12" and "12x" fail. A number outside the range has
    // already been stored in out by then, so callers may use it only after true.
    return ec == std::errc() && p == text.data() + text.size() && out >= lo && out <= hi;
}

bool startsWith(const std::string& s, const char* prefix, std::string& rest) {
    const std::string p(prefix);
    // With start position 0, rfind can match only at the beginning of the text. On a mismatch rest
    // stays untouched.
    if (s.rfind(p, 0) != 0)
        return false;
    rest = s.substr(p.size());
    return true;
}

SerialAnswer text(std::string t) {
    SerialAnswer a;
    a.kind = SerialAnswer::Kind::Text;
    a.text = std::move(t);
    return a;
}

HttpReply reply(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

} // namespace

// The argument is moved from first, so the later initialisers read the member options_. This
// relies on options_ being declared before maker_ and carousel_.
Instrument::Instrument(InstrumentOptions options, Clock clock)
    : options_(std::move(options)), clock_(clock ? std::move(clock) : Clock(steadyMs)),
      maker_(options_.plates, options_.seed), carousel_(options_.travelMsPerStation) {
    // now() subtracts this value, so carousel and plate time start at 0 whatever the clock reads.
    startMs_ = clock_();
}

util::Status Instrument::openTruth() {
    if (!options_.truthPath.empty()) {
        if (auto opened = truth_.open(options_.truthPath); !opened)
            return opened;
    }
    if (!options_.spotTruthPath.empty())
        return spotTruth_.open(options_.spotTruthPath, kSpotTruthHeader);
    return {};
}

bool Instrument::shutdownRequested() const {
    std::lock_guard lock(mutex_);
    return shutdown_;
}

double Instrument::lightLevel() const {
    std::lock_guard lock(mutex_);
    return lightLevel_;
}

bool Instrument::blueLight() const {
    std::lock_guard lock(mutex_);
    return blue_;
}

// Call with mutex_ held: the settings and the frame maker's buffers are shared, and mutex_ is not
// recursive, so locking again here would deadlock.
util::Expected<std::vector<std::uint8_t>> Instrument::render(int station, std::int64_t tick,
                                                             int frameIndex, bool flash) {
    FrameRequest request;
    request.station = station;
    request.tick = tick;
    request.frameIndex = frameIndex;
    request.width = options_.width;
    request.height = options_.height;
    request.cameraQuality = cameraQuality_;
    request.light.level = lightLevel_;
    request.light.blue = blue_;
    request.light.lensCorrection = lensCorrection_;
    request.light.flash = flash;
    RenderedFrame frame;
    if (auto made = maker_.make(request, frame); !made)
        return util::MakeError(made.error());
    // The writer is open only when a truth path was given. Since make has succeeded by now, a
    // frame that failed leaves no lines behind.
    if (truth_.isOpen())
        truth_.append(frame.truth);
    if (spotTruth_.isOpen())
        spotTruth_.append(frame.spotTruth);
    return std::move(frame.jpeg);
}

SerialAnswer Instrument::transmit(const std::string& number) {
    int j = 0;
    if (!readInt(number, 1, 1000000, j))
        return text("ERROR bad frame number");
    // A count of 0 means that no CAPTURE has been accepted yet.
    if (seriesCount_ == 0)
        return text("ERROR no capture running");
    if (j > seriesCount_)
        return text("ERROR frame out of range");
    // A dropped frame was never captured: the camera has nothing to send.
    if (options_.faults.hits(Fault::DropFrames, j))
        return SerialAnswer{SerialAnswer::Kind::None, {}, {}};
    // Frame j of the series shows the plate (j - 1) seconds after the capture began.
    const std::int64_t tick = seriesStartTick_ + static_cast<std::int64_t>(j - 1) * kTicksPerSecond;
    // The tick follows from j and not from the clock, so a late or repeated request asks for the
    // same moment. With 10 ticks per second, j = 3 shows the plate 20 ticks after the start and is
    // written to the truth as frame 2.
    auto jpeg = render(seriesStation_, tick, j - 1, options_.faults.hits(Fault::Flash, j));
    if (!jpeg)
        return text("ERROR " + jpeg.error());
    return SerialAnswer{SerialAnswer::Kind::Binary, {}, std::move(*jpeg)};
}

SerialAnswer Instrument::serialCommand(const std::string& command) {
    // Held while a picture is rendered as well, so no setting can change halfway through a frame;
    // other requests wait meanwhile.
    std::lock_guard lock(mutex_);
    std::string rest;
    int n = 0;
    if (command == "VERSION")
        return text(kVersionLine);
    if (command == "STATUS" || command == "COMMAND=T")
        return text("OK");
    if (command == "SHUTDOWN") {
        shutdown_ = true;
        return text("OK");
    }
    if (startsWith(command, "SET_led_brightness=", rest)) {
        if (!readInt(rest, 0, 255, n))
            return text("ERROR bad brightness");
        // A brightness of 75 gives level 5.0, the level at start, and 255 gives 17.0.
        lightLevel_ = n / 15.0;
        return text("OK");
    }
    if (startsWith(command, "COMMAND=P", rest)) {
        if (!readInt(rest, 1, kStationCount, n))
            return text("ERROR bad station");
        // The first request starts the move; repeating it asks where the carousel is.
        if (carousel_.moveTo(n, now()))
            return text("OK");
        return text(positionJson(carousel_.position(now())));
    }
    if (command == "COMMAND=Z") {
        carousel_.moveTo(1, now());
        return text("OK");
    }
    if (command == "COMMAND=D") {
        carousel_.stop(now());
        return text("OK");
    }
    if (startsWith(command, "COMMAND=O", rest)) {
        if (!readInt(rest, 0, 1400, n))
            return text("ERROR bad offset");
        carousel_.setOffset(n);
        return text("OK");
    }
    if (command == "COMMAND=B1" || command == "COMMAND=B0") {
        blue_ = command.back() == '1';
        return text("OK");
    }
    if (command == "PREVIEW") {
        // A preview belongs to no series, hence the frame index -1.
        auto jpeg = render(carousel_.station(now()), plateTick(), -1, false);
        if (!jpeg)
            return text("ERROR " + jpeg.error());
        return SerialAnswer{SerialAnswer::Kind::Binary, {}, std::move(*jpeg)};
    }
    if (startsWith(command, "CAPTURE=", rest)) {
        if (!readInt(rest, 1, 1000000, n))
            return text("ERROR bad frame count");
        seriesCount_ = n;
        // Station and start time are frozen here, so moving the carousel afterwards does not
        // change what TRANSMIT shows. Another CAPTURE replaces the series.
        seriesStation_ = carousel_.station(now());
        seriesStartTick_ = plateTick();
        return text("OK");
    }
    if (startsWith(command, "TRANSMIT=", rest))
        return transmit(rest);
    return text("ERROR unknown command");
}

HttpReply Instrument::httpControl(const std::string& var, const std::string& val) {
    std::lock_guard lock(mutex_);
    int n = 0;
    auto bad = [&] { return reply(400, "ERROR bad value for " + var + ": \"" + val + "\""); };
    if (var == "framesize") {
        if (val == "13") {
            // render reads the size for each picture, so the change also applies to the remaining
            // frames of a running series.
            options_.width = 1600;
            options_.height = 1200;
        } else if (val == "10") {
            options_.width = 1024;
            options_.height = 768;
        } else
            return bad();
    } else if (var == "quality") {
        if (!readInt(val, 0, 63, n))
            return bad();
        cameraQuality_ = n;
    } else if (var == "lamp") {
        if (!readInt(val, 0, 100, n))
            return bad();
        // Writes the same level as the serial brightness command, on another scale: 30 here equals
        // 75 there, both 5.0. The last one set wins.
        lightLevel_ = n / 6.0;
    } else if (var == "autolamp") {
        if (!readInt(val, 0, 1, n))
            return bad();
        blue_ = n == 1;
    } else if (var == "aec_value") {
        if (!readInt(val, 0, 1200, n))
            return bad();
        // Stored so that httpStatus can report it; render does not read it, nor the agc_gain and
        // wpc values below.
        aecValue_ = n;
    } else if (var == "agc_gain") {
        if (!readInt(val, 0, 30, n))
            return bad();
        agcGain_ = n;
    } else if (var == "lenc") {
        if (!readInt(val, 0, 1, n))
            return bad();
        lensCorrection_ = n == 1;
    } else if (var == "wpc") {
        if (!readInt(val, 0, 1, n))
            return bad();
        pixelCorrection_ = n;
    } else if (var == "station") {
        // The answer to every station request carries where the carousel is now.
        if (val == "Z")
            carousel_.moveTo(1, now());
        else if (val == "D")
            carousel_.stop(now());
        else if (!val.empty() && val[0] == 'O') {
            // "O250" is read as 250, and a lone "O" leaves an empty number, which readInt refuses.
            if (!readInt(val.substr(1), 0, 1400, n))
                return bad();
            carousel_.setOffset(n);
        } else if (readInt(val, 1, kStationCount, n))
            carousel_.moveTo(n, now());
        else
            return bad();
        return reply(200, positionJson(carousel_.position(now())));
    } else
        return reply(404, "ERROR unknown variable \"" + var + "\"");
    return reply(200, "OK");
}

HttpReply Instrument::httpStatus() {
    std::lock_guard lock(mutex_);
    // Read once, so that station, position and moving describe the same instant.
    const std::int64_t t = now();
    std::string b = "{";
    // Puts value into the JSON unquoted, so a caller that wants a string adds the quotes itself,
    // as for position.
    auto field = [&](const char* name, const std::string& value) {
        if (b.size() > 1)
            b += ',';
        b += '"';
        b += name;
        b += "\":";
        b += value;
    };
    field("framesize", options_.width == 1600 ? "13" : "10");
    field("quality", std::to_string(cameraQuality_));
    // The small addend keeps a product just below a whole number from being cut to the next lower
    // one. A serial brightness of 100 gives level 6.67 and is reported as lamp 40.
    field("lamp", std::to_string(static_cast<int>(lightLevel_ * 6.0 + 1e-9)));
    field("autolamp", blue_ ? "1" : "0");
    field("aec_value", std::to_string(aecValue_));
    field("agc_gain", std::to_string(agcGain_));
    field("lenc", lensCorrection_ ? "1" : "0");
    field("wpc", std::to_string(pixelCorrection_));
    field("station", std::to_string(carousel_.station(t)));
    field("position", "\"" + std::to_string(carousel_.position(t)) + "\"");
    field("moving", carousel_.moving(t) ? "1" : "0");
    field("offset", std::to_string(carousel_.offset()));
    b += '}';
    HttpReply r = reply(200, b);
    r.contentType = "application/json";
    return r;
}

HttpReply Instrument::httpCapture(bool flash) {
    std::lock_guard lock(mutex_);
    auto jpeg = render(carousel_.station(now()), plateTick(), -1, flash);
    if (!jpeg)
        return reply(500, "ERROR " + jpeg.error());
    HttpReply r;
    r.contentType = "image/jpeg";
    r.body.assign(jpeg->begin(), jpeg->end());
    return r;
}

} // namespace nd::sim
