/*
 * Serves an instrument's command line over a pseudo-terminal. open() must succeed before run(),
 * which polls the master end, feeds the bytes to the splitter and passes each complete command to
 * answer(). That asks the instrument, applies the wire faults and writes the reply through send(),
 * which paces binary frames. Everything happens on the thread that calls run(), so a stall or a
 * slow reader also delays the commands behind it.
 */
#include "serial_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "util/time_scale.h"

namespace nd::sim {

namespace fs = std::filesystem;

namespace {

// A steady clock, because command gaps and pacing are differences between two readings and must
// not jump when the wall clock is set.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The check byte covers the payload alone, not the length. Payload 01 02 04 gives 00 00 00 03 07
// 01 02 04; an empty payload gives five zero bytes.
std::vector<std::uint8_t> binaryFrame(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 5);
    const auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    std::uint8_t check = 0;
    for (auto b : payload)
        check ^= b;
    out.push_back(check);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A missing file reads as empty, so the first entry creates it. The new entry always goes to the
// end, blank lines are dropped and line ends become CR LF.
util::Status writeComPortEntry(const std::string& installDir, int com, const std::string& device) {
    const fs::path file = fs::path(installDir) / "comports.dat";
    const std::string key = "COM" + std::to_string(com) + "=";
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (in && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The key ends in "=", so setting COM1 leaves a COM10 line alone.
            if (line.empty() || line.rfind(key, 0) == 0)
                continue;
            content += line + "\r\n";
        }
    }
    content += key + device + "\r\n";
    const fs::path temp = fs::path(installDir) / ".comports.dat.part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out)
            return util::MakeError(file.string() + ": cannot be written");
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored; // the rename's error is the one to tell
        fs::remove(temp, ignored);
        return util::MakeError(file.string() + ": cannot be written (" + ec.message() + ")");
    }
    return {};
}

// The instrument is held by reference and must outlive the server. splitter_ is declared after
// options_ and so can read the gap from the member, which is already filled by then.
SerialServer::SerialServer(Instrument& instrument, FaultSet faults, SerialOptions options)
    : instrument_(instrument), faults_(faults), options_(std::move(options)),
      splitter_(options_.idleGapMs) {}

// Only a link made by this object is removed; a path that open() refused to replace stays
// untouched.
SerialServer::~SerialServer() {
    if (linkMade_) {
        std::error_code ec;
        fs::remove(options_.linkPath, ec);
    }
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

util::Status SerialServer::open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return util::MakeError(std::string("cannot open a pseudo-terminal: ") +
                               std::strerror(errno));
    const char* name = ::ptsname(master_);
    if (!name)
        return util::MakeError("cannot name the pseudo-terminal");
    device_ = name;
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        return util::MakeError(device_ + ": cannot be opened (" + std::strerror(errno) + ")");
    // Raw 8N1 from the start, so a client that forgets to set raw mode still sees the
    // binary frames unchanged (the settings persist between opens).
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B1500000);
        ::cfsetospeed(&tio, B1500000);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    if (!options_.linkPath.empty()) {
        std::error_code ec;
        const fs::path link(options_.linkPath);
        // symlink_status looks at the link itself, so a link left dangling by an earlier run is
        // still recognised and replaced, while a real file or folder is refused.
        if (fs::is_symlink(fs::symlink_status(link, ec)))
            fs::remove(link, ec);
        else if (fs::exists(fs::symlink_status(link, ec)))
            return util::MakeError(options_.linkPath +
                                   ": exists and is not a symbolic link; not replaced");
        fs::create_symlink(device_, link, ec);
        if (ec)
            return util::MakeError(options_.linkPath + ": cannot be made (" + ec.message() + ")");
        // Set before the port map is written, so the destructor also removes the link when that
        // last step fails.
        linkMade_ = true;
    }
    if (options_.com > 0 && !options_.installDir.empty())
        return writeComPortEntry(options_.installDir, options_.com, device_);
    return {};
}

void SerialServer::sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns false when the line fails or has no room for two seconds. Short writes are continued
// from where they stopped, since the master end is non-blocking.
bool SerialServer::send(const std::uint8_t* data, std::size_t size, bool paced) {
    // The pseudo-terminal ignores the baud rate; pacing keeps the timing of the real
    // line, which the receive limits of the client were made for.
    // Under a sped-up test clock the line is as many times faster.
    const auto pace =
        static_cast<std::int64_t>(std::llround(options_.paceBytesPerSecond * util::TimeScale()));
    // One chunk is a hundredth of a second of line time: 1500 bytes at 150000 bytes per second.
    // Without pacing the chunk is the whole buffer, which also keeps a zero pace out of the
    // division below.
    const std::size_t chunk =
        paced && pace > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(pace) / 100) : size;
    const std::int64_t start = nowMs();
    std::size_t sent = 0;
    while (sent < size) {
        const std::size_t n = std::min(chunk, size - sent);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(master_, data + sent + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{master_, POLLOUT, 0};
            if (::poll(&p, 1, 2000) == 0)
                return false; // nobody reads the line: give up on this answer
        }
        sent += n;
        if (chunk < size && sent < size) {
            // Due times count from the start of the send, not from the previous chunk, so
            // oversleeping does not add up: at 150000 bytes per second, 3000 bytes are due at 20
            // ms however late the first chunk was.
            const auto due = start + static_cast<std::int64_t>(sent) * 1000 / pace;
            const auto wait = due - nowMs();
            if (wait > 0)
                sleepMs(static_cast<int>(wait));
        }
    }
    return true;
}

// The instrument carries out the command before any fault is looked at, so a command whose answer
// is suppressed has still taken effect.
void SerialServer::answer(const std::string& command) {
    if (onCommand)
        onCommand(command);
    SerialAnswer a = instrument_.serialCommand(command);
    if (faults_.hit(Fault::NoAnswer))
        return;
    // Replaces whatever the instrument returned, so even a command that has no answer gets the
    // ERROR line.
    if (faults_.hit(Fault::Error))
        a = SerialAnswer{SerialAnswer::Kind::Text, "ERROR", {}};
    const bool stall = faults_.hit(Fault::Stall);
    if (a.kind == SerialAnswer::Kind::None)
        return;
    if (a.kind == SerialAnswer::Kind::Text) {
        if (stall)
            sleepMs(options_.stallMs);
        const std::string line = a.text + "\n";
        send(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), false);
        return;
    }
    std::vector<std::uint8_t> frame = binaryFrame(a.data);
    // Byte 4 is the check byte, after the four length bytes. XOR with a nonzero value always
    // changes it, for example 07 to 5D.
    if (faults_.hit(Fault::BadCheck))
        frame[4] ^= 0x5A;
    std::size_t length = frame.size();
    // The length field still announces the full payload: with 100 bytes of payload, 55 of the 105
    // frame bytes are sent.
    if (faults_.hit(Fault::Truncated))
        length = 5 + a.data.size() / 2;
    std::size_t at = 0;
    // The length goes out alone, and the rest then starts with the check byte at index 4.
    if (faults_.hit(Fault::LateCheck)) {
        send(frame.data(), 4, false);
        sleepMs(static_cast<int>(util::RealMs(options_.lateCheckMs)));
        at = 4;
    }
    if (stall) {
        // The pause falls in mid-payload: with 100 bytes of payload, 55 frame bytes go out before
        // it and 50 after. For a truncated frame half equals length, so the pause comes before the
        // remaining bytes instead.
        const std::size_t half = 5 + a.data.size() / 2;
        if (half > at && half < length) {
            send(frame.data() + at, half - at, true);
            at = half;
        }
        sleepMs(options_.stallMs);
    }
    send(frame.data() + at, length - at, true);
}

void SerialServer::run(const std::atomic<bool>& stop) {
    char buf[512];
    while (!stop.load()) {
        const int gap = splitter_.msUntilGap(nowMs());
        pollfd p{master_, POLLIN, 0};
        // Waking one millisecond after the gap lets it have fully passed when the splitter is
        // asked again. The 100 ms cap bounds how long an idle line takes to notice the stop flag.
        const int ready = ::poll(&p, 1, gap < 0 ? 100 : std::min(gap + 1, 100));
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                splitter_.feed(buf, static_cast<std::size_t>(n), nowMs());
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
            // A hang-up makes poll return at once, so without this sleep the loop would spin.
            sleepMs(20); // no client on the line; we keep our own end open
        }
        // Asked on every pass, even when no bytes came, because the passing of time alone can
        // complete a command.
        while (auto command = splitter_.next(nowMs())) {
            if (command->empty())
                continue;
            answer(*command);
            if (instrument_.shutdownRequested()) {
                // Stay until the client has read the answer (or 2 s passed): closing
                // the line earlier would lose it. The terminal hands written bytes to
                // the reader's queue a moment later, so an empty queue counts only
                // after a short wait.
                for (int i = 0; i < 100; ++i) {
                    sleepMs(20);
                    int waiting = 0;
                    // The fifth round is the first that may end the wait, about 100 ms after the
                    // answer. FIONREAD on the slave end counts the bytes the client has not yet
                    // read; a failed query ends the wait too.
                    if (i >= 4 && (::ioctl(slave_, FIONREAD, &waiting) != 0 || waiting == 0))
                        break;
                }
                return;
            }
        }
    }
}

} // namespace nd::sim
