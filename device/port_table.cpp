/*
 * Opens, sets up, reads, writes and closes numbered serial ports, with one implementation for
 * Windows and one for POSIX systems behind the same methods. commOpen fills the slot of a port
 * number, and the other calls find the handle there until commClose empties it. Failed system
 * calls are recorded in error_, and the POSIX side translates the error numbers that callers tell
 * apart into their Win32 values. An open port is held exclusively, so it has to be closed before
 * linkport can use it.
 */
#include "device/port_table.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "port_names.h"
#include "util/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace nd::device {

// Windows opens COM ports from 10 up through the device prefix: 9 gives COM9, 12 gives \\.\COM12.
std::string PortName(int port) {
    return (port >= 10 ? std::string("\\\\.\\COM") : std::string("COM")) + std::to_string(port);
}

PortTable::PortTable(std::string installFolder) : installFolder_(std::move(installFolder)) {}

PortTable::~PortTable() {
    for (int port = 1; port <= kSlots; ++port) {
        commClose(port);
    }
}

bool PortTable::isOpen(int port) const {
    return port >= 1 && port <= kSlots && slots_[static_cast<std::size_t>(port)].open;
}

// The port number is the index itself, so slots_ needs kSlots + 1 elements and element 0 is not
// used. Numbers outside 1 to kSlots give null, which the callers must test.
PortTable::Slot* PortTable::slot(int port) {
    return port >= 1 && port <= kSlots ? &slots_[static_cast<std::size_t>(port)] : nullptr;
}

// Returns the number it was given, so a caller can record an error and return it in one statement.
int PortTable::fail(const std::string& source, int number, const std::string& text) {
    error_.number = number;
    error_.source = source;
    error_.text = text.substr(0, 255);
    return number;
}

int PortTable::failOpen(int port, const std::string& source, int number, const std::string& text) {
    // A port that cannot be set up is closed again: a slot left open would hold the port
    // against linkport for the rest of the session.
    const CommError error{number, source, text.substr(0, 255)};
    // Closing may record an error of its own, so the cause of the failed set-up is put back into
    // error_ afterwards. The slot must already be marked open, or commClose would leave the handle
    // alone.
    commClose(port);
    error_ = error;
    return number;
}

std::string PortTable::devicePath(const std::string& name) const {
#ifdef _WIN32
    return name;
#else
    // "\\.\COM12" and "COM12" are the same port.
    std::string plain = name;
    if (plain.rfind("\\\\.\\", 0) == 0) {
        plain = plain.substr(4);
    }
    std::string mapText;
    std::ifstream in(util::PathFromUtf8(util::JoinPath(installFolder_, "comports.dat")),
                     std::ios::binary);
    // The map is read again at each call, so an edited comports.dat counts from the next open on.
    // Without the file the map text is empty.
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        mapText = all.str();
    }
    return linkport::PosixDevicePathFor(plain, mapText);
#endif
}

#ifdef _WIN32

namespace {
std::string SystemMessage(DWORD code) {
    char buffer[512] = {};
    // IGNORE_INSERTS is needed because no arguments are passed for placeholders in the system's
    // text. An unknown code gives length 0 and so an empty text.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
std::string ErrorFlags(HANDLE h) {
    DWORD flags = 0;
    COMSTAT stat{};
    // Besides fetching the flags, this call clears the port's error state, so the flags can be
    // read once per error. They are shown in hex: a value of 16 appears as 10.
    ClearCommError(h, &flags, &stat);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(flags));
    return std::string("  COMM Error Flags = ") + hex;
}
// Waits for a transfer that ReadFile or WriteFile began on an overlapped handle (`begun`
// is what that call returned), then closes its event. `done` gets the bytes moved. The
// result is 0 on success, else the error code; `call` names the call that gave it.
DWORD FinishTransfer(HANDLE h, BOOL begun, OVERLAPPED& ov, DWORD& done, const char*& call) {
    DWORD e = 0;
    // ERROR_IO_PENDING is the normal start of an overlapped transfer, not a failure. If the
    // transfer finished at once, `done` is already filled in and there is nothing to wait for; any
    // other error goes straight back with `call` unchanged.
    if (!begun && (e = GetLastError()) == ERROR_IO_PENDING) {
        e = 0;
        while (!GetOverlappedResult(h, &ov, &done, TRUE)) {
            e = GetLastError();
            if (e != ERROR_IO_INCOMPLETE) {
                call = "GetOverlappedResult";
                break;
            }
            e = 0;
        }
    }
    CloseHandle(ov.hEvent);
    return e;
}
} // namespace

int PortTable::commOpen(int port, const std::string& name, const std::string& settings) {
    Slot* s = slot(port);
    if (!s) {
        return fail("CommOpen", kErrorInvalidParameter, "Invalid port number.");
    }
    if (s->open) {
        return fail("CommOpen", -1, "Port in use.");
    }
    // Share mode 0 makes the open exclusive: while another process holds the port this fails with
    // access denied, which probeSerialPorts takes as a sign that the port exists.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return fail("CommOpen (CreateFile)", static_cast<int>(e), SystemMessage(e));
    }
    // Marked open before the set-up so that failOpen can close the handle when a later step fails.
    s->open = true;
    s->handle = reinterpret_cast<std::intptr_t>(h);
    auto step = [&](BOOL ok, const char* source) -> int {
        if (ok)
            return 0;
        const DWORD e = GetLastError();
        return failOpen(port, source, static_cast<int>(e), SystemMessage(e));
    };
    if (int e = step(SetupComm(h, 4096, 4096), "CommOpen (SetupComm)"))
        return e;
    if (int e = step(PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR),
                     "CommOpen (PurgeComm)"))
        return e;
    // A read ends 500 ms after its start at the latest, or 100 ms after the last byte once data
    // has begun. A write may take 1000 ms per byte, so 12 bytes have up to 12 s.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 500;
    t.WriteTotalTimeoutMultiplier = 1000;
    t.WriteTotalTimeoutConstant = 0;
    if (int e = step(SetCommTimeouts(h, &t), "CommOpen (SetCommTimeouts)"))
        return e;
    // The current state is read first because BuildCommDCBA changes just the fields named in the
    // settings; the others keep the driver's values.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (int e = step(GetCommState(h, &dcb), "CommOpen (GetCommState)"))
        return e;
    if (int e = step(BuildCommDCBA(settings.c_str(), &dcb), "CommOpen (BuildCommDCB)"))
        return e;
    if (int e = step(SetCommState(h, &dcb), "CommOpen (SetCommState)"))
        return e;
    return 0;
}

int PortTable::commClose(int port) {
    Slot* s = slot(port);
    if (!s || !s->open)
        return 0;
    // If closing fails the slot stays marked open, so the handle is not lost and a later call can
    // try again.
    if (!CloseHandle(reinterpret_cast<HANDLE>(s->handle))) {
        const DWORD e = GetLastError();
        return fail("CommClose (CloseHandle)", static_cast<int>(e), SystemMessage(e));
    }
    s->open = false;
    s->handle = -1;
    return 0;
}

int PortTable::commFlush(int port) {
    Slot* s = slot(port);
    if (!s || !s->open)
        return 0;
    if (!PurgeComm(reinterpret_cast<HANDLE>(s->handle),
                   PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        const DWORD e = GetLastError();
        return fail("CommFlush (PurgeComm)", static_cast<int>(e), SystemMessage(e));
    }
    return 0;
}

int PortTable::commRead(int port, std::string& out, int maxBytes) {
    out.clear();
    Slot* s = slot(port);
    if (!s || !s->open)
        return -1;
    HANDLE h = reinterpret_cast<HANDLE>(s->handle);
    char buffer[512];
    // Held between 0 and the buffer size: a request for 2000 bytes reads at most 512, a negative
    // one reads none.
    const DWORD want = static_cast<DWORD>(std::max(0, std::min(maxBytes, 512)));
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    const char* call = "ReadFile";
    if (DWORD e = FinishTransfer(h, ReadFile(h, buffer, want, &got, &ov), ov, got, call)) {
        fail(std::string("CommRead (") + call + ")", static_cast<int>(e),
             SystemMessage(e) + ErrorFlags(h));
        return -1;
    }
    out.assign(buffer, got);
    // Fewer bytes than wanted means that the read timed out. Whatever still arrives up to the
    // flush is dropped, so it cannot pass for the start of the next answer.
    if (got < want)
        commFlush(port);
    return static_cast<int>(got);
}

int PortTable::commWrite(int port, const std::string& text) {
    Slot* s = slot(port);
    if (!s || !s->open)
        return -1;
    HANDLE h = reinterpret_cast<HANDLE>(s->handle);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    const char* call = "WriteFile";
    if (DWORD e = FinishTransfer(
            h, WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, &ov), ov,
            written, call)) {
        fail(std::string("CommWrite (") + call + ")", static_cast<int>(e),
             SystemMessage(e) + ErrorFlags(h));
        return -1;
    }
    return static_cast<int>(written);
}

#else

namespace {

// Win32 numbers for the errors the callers tell apart; others keep the errno value
// shifted out of that range.
int PlatformError(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return kErrorAccessDenied;
    case EINVAL:
        return kErrorInvalidParameter;
    default:
        // The offset keeps the two number ranges apart: errno 5 becomes 10005 and cannot be taken
        // for Win32 error 5, access denied.
        return 10000 + err;
    }
}

// Accepts words of the form key=value, such as baud=115200 parity=N data=8 stop=1. A known baud
// rate is required, while parity, data and stop may be missing but must have these values when
// given. Other keys are ignored, and a word without an equals sign fails the whole text.
bool ParseSettings(const std::string& settings, speed_t& speed) {
    std::istringstream words(settings);
    std::string word;
    bool baud = false;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "baud") {
            static const std::pair<const char*, speed_t> kRates[] = {
                {"9600", B9600},     {"19200", B19200},   {"38400", B38400},
                {"57600", B57600},   {"115200", B115200}, {"230400", B230400},
                {"460800", B460800}, {"921600", B921600}, {"1500000", B1500000}};
            baud = false;
            for (const auto& [text, rate] : kRates) {
                if (value == text) {
                    speed = rate;
                    baud = true;
                }
            }
            if (!baud)
                return false;
        } else if ((key == "parity" && value != "N" && value != "n") ||
                   (key == "data" && value != "8") || (key == "stop" && value != "1")) {
            return false; // the instrument's line is 8N1; nothing else is ever asked for
        }
    }
    return baud;
}

} // namespace

int PortTable::commOpen(int port, const std::string& name, const std::string& settings) {
    Slot* s = slot(port);
    if (!s) {
        return fail("CommOpen", kErrorInvalidParameter, "Invalid port number.");
    }
    if (s->open) {
        return fail("CommOpen", -1, "Port in use.");
    }
    const std::string path = devicePath(name);
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves the time-outs of reads and
    // writes to poll. O_CLOEXEC keeps programs started later from inheriting the descriptor, and
    // with it the lock taken below. O_NOCTTY stops the port from becoming the controlling
    // terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return fail("CommOpen (CreateFile)", PlatformError(err), std::strerror(err));
    }
    // A linkport running on the port holds this lock: the port exists but is taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before the close, which may change errno.
        const int err = errno;
        ::close(fd);
        return fail("CommOpen (CreateFile)", PlatformError(err), std::strerror(err));
    }
    s->open = true;
    s->handle = fd;
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        const int err = errno;
        return failOpen(port, "CommOpen (PurgeComm)", PlatformError(err), std::strerror(err));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        return failOpen(port, "CommOpen (GetCommState)", PlatformError(err), std::strerror(err));
    }
    // The starting value is not used as a default: ParseSettings fails unless the settings name a
    // rate.
    speed_t speed = B1500000;
    if (!ParseSettings(settings, speed)) {
        return failOpen(port, "CommOpen (BuildCommDCB)", kErrorInvalidParameter,
                        "The parameter is incorrect.");
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a cable without them works; CREAD turns the
    // receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns at once with what is there; the waiting is done by poll in
    // commRead.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        return failOpen(port, "CommOpen (SetCommState)", PlatformError(err), std::strerror(err));
    }
    return 0;
}

int PortTable::commClose(int port) {
    Slot* s = slot(port);
    if (!s || !s->open)
        return 0;
    const int fd = static_cast<int>(s->handle);
    // The slot is emptied before the close, whatever its result: the descriptor may be gone even
    // after an error, and closing it again could hit one that has been reused.
    s->open = false;
    s->handle = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        return fail("CommClose (CloseHandle)", PlatformError(err), std::strerror(err));
    }
    return 0;
}

int PortTable::commFlush(int port) {
    Slot* s = slot(port);
    if (!s || !s->open)
        return 0;
    if (::tcflush(static_cast<int>(s->handle), TCIOFLUSH) != 0) {
        const int err = errno;
        return fail("CommFlush (PurgeComm)", PlatformError(err), std::strerror(err));
    }
    return 0;
}

int PortTable::commRead(int port, std::string& out, int maxBytes) {
    out.clear();
    Slot* s = slot(port);
    if (!s || !s->open)
        return -1;
    const int fd = static_cast<int>(s->handle);
    const int want = std::max(0, std::min(maxBytes, 512));
    char buffer[512];
    int got = 0;
    // The port's time-outs: 500 ms for the first byte, then 100 ms between bytes.
    int waitMs = 500;
    // Collects pieces until enough bytes are in or the line falls silent. With 10 wanted and 4
    // received, it ends 100 ms after the last piece and returns 4. A poll error other than an
    // interruption also ends it as a short read.
    while (got < want) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(fd, buffer + got, static_cast<std::size_t>(want - got));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            const int err = errno;
            fail("CommRead (ReadFile)", PlatformError(err),
                 std::string(std::strerror(err)) + "  COMM Error Flags = 0");
            return -1;
        }
        // Ready but without data, as after a hang-up; going on would loop without waiting.
        if (n == 0)
            break;
        got += static_cast<int>(n);
        waitMs = 100;
    }
    out.assign(buffer, static_cast<std::size_t>(got));
    if (got < want)
        commFlush(port);
    return got;
}

int PortTable::commWrite(int port, const std::string& text) {
    Slot* s = slot(port);
    if (!s || !s->open)
        return -1;
    const int fd = static_cast<int>(s->handle);
    std::size_t done = 0;
    // The port may take part of the text at a time: if 5 of 12 bytes go out, the next write starts
    // at offset 5 with 7 left. An empty text returns 0 without a write. After a failure the result
    // is -1 even if some bytes were already sent.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                // 1000 ms per byte still to go, as the port's write time-out allows.
                if (::poll(&p, 1, 1000) > 0)
                    continue;
            }
            const int err = errno;
            fail("CommWrite (WriteFile)", PlatformError(err),
                 std::string(std::strerror(err)) + "  COMM Error Flags = 0");
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

#endif

} // namespace nd::device
