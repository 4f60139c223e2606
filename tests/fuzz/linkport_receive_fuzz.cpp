// linkport's receives of what the instrument sends: text answers, single framed images
// and a short series (length, check byte, payload), through a port that hands the input
// over in pieces and a clock that runs only when the port is waited on.
//
// Input: byte 0 chooses the mode, byte 1 the largest piece a read returns; the rest is
// what arrives on the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include "fuzz_support.h"
#include "serial.h"
#include "transfer.h"

namespace nd::linkport {

namespace {

std::string_view line;
std::size_t position = 0;
std::size_t piece = 1;

} // namespace

// The port of this program: reads return the input piece by piece, writes are taken.
Serial::Serial(const std::string&, std::ostream&) : connected_(true) {}
Serial::~Serial() = default;

std::size_t Serial::ReadData(std::uint8_t* buffer, std::size_t maxBytes) {
    const std::size_t n = std::min({maxBytes, piece, line.size() - position});
    std::memcpy(buffer, line.data() + position, n);
    position += n;
    return n;
}

bool Serial::WriteData(const std::uint8_t*, std::size_t) {
    return true;
}

bool Serial::WaitReadable(int) {
    return connected_ && position < line.size();
}

namespace {

class StepClock final : public Clock {
public:
    std::int64_t NowMs() override { return now_; }
    void SleepMs(int ms) override { now_ += std::max(ms, 1); }
    bool WaitForInput(Serial& port, int ms) override {
        // Input that is there is there at once; otherwise the wait runs its full time.
        if (port.WaitReadable(0))
            return true;
        now_ += std::max(ms, 1);
        return false;
    }

private:
    std::int64_t now_ = 0;
};

} // namespace

} // namespace nd::linkport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nd::linkport;
    if (size < 2)
        return 0;
    const int mode = data[0] % 3;
    piece = 1 + data[1] % 64;
    line = nd::fuzz::AsText(data + 2, size - 2);
    position = 0;

    const std::string folder = nd::fuzz::ScratchFolder().string() + "/";
    // A single image goes to preview.jpg in the working folder, as nemadesk expects it.
    static const bool inScratch = ::chdir(folder.c_str()) == 0;
    if (!inScratch)
        return 0;
    Options options;
    options.port = "COM3";
    options.baseFolder = folder;
    options.imageFolder = folder;
    options.answerFile = folder + "answer.txt";

    StepClock clock;
    std::ostringstream out, err;
    Console io{clock, out, err};
    Serial port("fuzz", err);
    switch (mode) {
    case 0:
        options.command = "STATUS";
        RunTextCommand(port, options, io);
        break;
    case 1:
        options.command = "PREVIEW";
        RunSingleImage(port, options, io);
        break;
    default:
        options.command = "AUTO=2";
        RunSeries(port, options, SeriesCount{"2", 2}, io);
        break;
    }
    return 0;
}
