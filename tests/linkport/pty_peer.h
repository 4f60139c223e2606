// A scripted instrument on a real pseudo-terminal, for tests and benchmarks.
//
// The peer owns the master side; linkport opens the slave path. Each chunk that arrives
// on the master counts as one command (linkport writes a command in one call and waits
// for the answer before the next), and is handed to the script on the peer's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nd::linkport::testing {

class PtyPeer {
public:
    using Script = std::function<void(PtyPeer&, const std::string& command)>;

    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& Path() const { return slavePath_; }

    // Starts answering commands on a thread of its own.
    void Serve(Script script);
    void Stop();

    // Commands received so far, in order.
    std::vector<std::string> Commands();
    // Waits (really) until at least `n` commands arrived; false after `ms`.
    bool WaitForCommands(std::size_t n, int ms);

    // Bytes per second for everything sent from now on; 0 sends at memory speed.
    void SetPace(std::size_t bytesPerSecond) { pace_ = bytesPerSecond; }
    void Send(const std::string& bytes);
    void SendText(const std::string& line) { Send(line + "\n"); }
    void SendFrame(const std::vector<std::uint8_t>& payload) { Send(Frame(payload)); }

    // Length (4 bytes, most significant first), check byte, payload.
    static std::string Frame(const std::vector<std::uint8_t>& payload);
    static std::string Frame(const std::vector<std::uint8_t>& payload, std::uint8_t check);
    static std::string Header(std::uint32_t size);
    static std::vector<std::uint8_t> Payload(std::size_t size, unsigned seed = 1);

private:
    void Loop();
    void WriteAll(const char* data, std::size_t size);

    int master_ = -1;
    int slaveKeeper_ = -1;
    std::string slavePath_;
    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> pace_{0};
    std::mutex mutex_;
    std::vector<std::string> commands_;
};

} // namespace nd::linkport::testing
