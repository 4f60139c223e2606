#pragma once
// Direct access to serial ports, used by the port search to see whether a port exists:
// a table of 16 slots with open, close, flush, read and write, and one last-error
// record shared by all of them. Windows: the Win32 comm API. POSIX: termios, with COMn
// found through comports.dat in the installation folder like linkport does.
#include <array>
#include <cstdint>
#include <string>

namespace nd::device {

// Platform error numbers the callers test (the Win32 values on every platform).
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidParameter = 87;

struct CommError {
    std::int32_t number = 0;
    std::string source; // operation and failing step, e.g. "CommOpen (SetCommState)"
    std::string text;
};

// The line settings of the instrument, in the platform's mode-string syntax.
inline constexpr const char* kProbeSettings = "baud=1500000 parity=N data=8 stop=1";

// "COM" + n for 1..9, "\\.\COM" + n from 10 on.
std::string PortName(int port);

class PortTable {
public:
    static constexpr int kSlots = 16;

    // The installation folder holds comports.dat (POSIX).
    explicit PortTable(std::string installFolder);
    ~PortTable();
    PortTable(const PortTable&) = delete;
    PortTable& operator=(const PortTable&) = delete;

    // 0 or an error number (-1: the slot is in use).
    int commOpen(int port, const std::string& name, const std::string& settings);
    int commClose(int port);
    int commFlush(int port);
    // Bytes read (at most 512 per call) or -1; `out` is emptied first.
    int commRead(int port, std::string& out, int maxBytes);
    // Bytes written or -1.
    int commWrite(int port, const std::string& text);

    bool isOpen(int port) const;
    const CommError& lastError() const { return error_; }
    // The device path a port name opens on this machine.
    std::string devicePath(const std::string& name) const;

private:
    struct Slot {
        bool open = false;
        std::intptr_t handle = -1;
    };
    Slot* slot(int port);
    int fail(const std::string& source, int number, const std::string& text);
    int failOpen(int port, const std::string& source, int number, const std::string& text);

    std::string installFolder_;
    std::array<Slot, kSlots + 1> slots_{};
    CommError error_;
};

} // namespace nd::device
