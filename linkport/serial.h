// One serial port, owned for the length of one linkport run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace nd::linkport {

// Opens the port by its device path, raw 8N1 at 1500000 baud, exclusively: a second
// Serial on the same device (in this process or another, root included) fails to open.
// Reads never block; WaitReadable lets a caller sleep until input arrives instead of
// spinning on ReadData.
class Serial {
public:
    // Failure texts go to `err`; IsConnected() tells the outcome.
    Serial(const std::string& portPath, std::ostream& err);
    ~Serial();
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    bool IsConnected() const { return connected_; }

    // Reads what is waiting, at most maxBytes; 0 when nothing is waiting or on error.
    std::size_t ReadData(std::uint8_t* buffer, std::size_t maxBytes);
    // True when the whole buffer was handed to the driver.
    bool WriteData(const std::uint8_t* buffer, std::size_t count);
    bool WriteData(const std::string& text) {
        return WriteData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // Returns true as soon as input is waiting, false when `ms` passed without any.
    bool WaitReadable(int ms);

private:
    bool connected_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
    std::uint32_t errors_ = 0;
    std::uint32_t inQueue_ = 0;
    void ClearErrors();
#else
    int fd_ = -1;
#endif
};

} // namespace nd::linkport
