#pragma once
// The instrument's serial side on a pseudo-terminal: reads commands, answers with text
// lines or binary frames (4-byte big-endian length, XOR check byte, payload), paces
// binary output like the real 1.5 Mbaud line and applies the wire faults.
#include "command_splitter.h"
#include "faults.h"
#include "instrument.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::sim {

struct SerialOptions {
    std::string linkPath; ///< symbolic link made to the pseudo-terminal
    int com = 0;          ///< with installDir: write COM<com>=<pty> to comports.dat
    std::string installDir;
    int paceBytesPerSecond = 150000; ///< 0: send at memory speed
    int idleGapMs = 20;
    int stallMs = 7000; ///< pause of the "stall" fault, in real time: it outlasts a receive limit,
                        ///< which a test clock does not shorten
    int lateCheckMs = 50; ///< delay of the "late-check" fault
};

/// Builds a binary answer frame: length (big-endian), XOR check byte, payload.
std::vector<std::uint8_t> binaryFrame(const std::vector<std::uint8_t>& payload);

/// Sets (or replaces) the line "COM<n>=<device>" of DIR/comports.dat, keeping the other
/// lines; the file is replaced whole. An error names the file.
util::Status writeComPortEntry(const std::string& installDir, int com, const std::string& device);

class SerialServer {
public:
    SerialServer(Instrument& instrument, FaultSet faults, SerialOptions options);
    ~SerialServer();
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    /// Opens the pseudo-terminal, makes the link and the port map entry.
    util::Status open();
    const std::string& devicePath() const { return device_; }

    /// Serves until `stop` is set or the instrument was told to shut down (after the
    /// answer to SHUTDOWN has been sent).
    void run(const std::atomic<bool>& stop);

    /// Called with every command received (for logs).
    std::function<void(const std::string&)> onCommand;

private:
    void answer(const std::string& command);
    bool send(const std::uint8_t* data, std::size_t size, bool paced);
    void sleepMs(int ms);

    Instrument& instrument_;
    FaultSet faults_;
    SerialOptions options_;
    CommandSplitter splitter_;
    int master_ = -1;
    int slave_ = -1; ///< kept open so the line survives clients coming and going
    std::string device_;
    bool linkMade_ = false;
};

} // namespace nd::sim
