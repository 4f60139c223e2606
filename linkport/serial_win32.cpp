// Win32 backend of Serial: CreateFile by device path, device control block, error status.
#ifdef _WIN32

#include "serial.h"

#include <windows.h>

#include <string>

namespace nd::linkport {

namespace {

// Raw 8N1 at 1500000 baud without any flow control: the instrument sends frames as fast
// as the line allows and nothing may hold them back or alter a byte. A line error must not
// stop every later transfer until someone clears it (fAbortOnError).
void ApplyRawSettings(DCB& dcb) {
    dcb.DCBlength = sizeof(dcb);
    dcb.BaudRate = 1500000;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = NOPARITY;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
}

} // namespace

Serial::Serial(const std::string& portPath, std::ostream& err) {
    // Share mode 0 makes the open exclusive: a second opener gets an access error.
    const int wideSize = ::MultiByteToWideChar(CP_UTF8, 0, portPath.c_str(), -1, nullptr, 0);
    std::wstring widePath(static_cast<std::size_t>(wideSize > 0 ? wideSize : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, portPath.c_str(), -1, widePath.data(), wideSize);
    HANDLE h = ::CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err << "Error abriendo el puerto serial" << std::endl;
        return;
    }
    // A port keeps what the last program set on it (flow control, an error that stops all
    // transfers, time-outs, stale bytes): every setting that matters is set here, and
    // whatever is still queued from before is thrown away.
    // The input queue holds a good share of a frame while the disk is busy; drivers may
    // take the sizes as a hint only.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 500;
    timeouts.WriteTotalTimeoutMultiplier = 1000;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetupComm(h, 65536, 4096) ||
        !::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) ||
        !::SetCommTimeouts(h, &timeouts)) {
        err << "Error configurando el puerto serial" << std::endl;
        ::CloseHandle(h);
        return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(h, &dcb)) {
        err << "Error obteniendo el estado del puerto serial" << std::endl;
        ::CloseHandle(h);
        return;
    }
    ApplyRawSettings(dcb);
    if (!::SetCommState(h, &dcb)) {
        err << "Error configurando el puerto serial" << std::endl;
        ::CloseHandle(h);
        return;
    }
    handle_ = h;
    connected_ = true;
    ClearErrors();
}

Serial::~Serial() {
    if (connected_)
        ::CloseHandle(static_cast<HANDLE>(handle_));
}

void Serial::ClearErrors() {
    DWORD errors = 0;
    COMSTAT status{};
    if (::ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) {
        errors_ = errors;
        inQueue_ = status.cbInQue;
    } else {
        inQueue_ = 0;
    }
}

std::size_t Serial::ReadData(std::uint8_t* buffer, std::size_t maxBytes) {
    if (!connected_ || maxBytes == 0)
        return 0;
    ClearErrors();
    if (inQueue_ == 0)
        return 0;
    DWORD want = static_cast<DWORD>(maxBytes < inQueue_ ? maxBytes : inQueue_);
    DWORD got = 0;
    if (!::ReadFile(static_cast<HANDLE>(handle_), buffer, want, &got, nullptr))
        return 0;
    return got;
}

bool Serial::WriteData(const std::uint8_t* buffer, std::size_t count) {
    if (!connected_)
        return false;
    DWORD written = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(count), &written,
                     nullptr)) {
        ClearErrors();
        return false;
    }
    return true;
}

bool Serial::WaitReadable(int ms) {
    if (!connected_)
        return false;
    // The port keeps the driver's own time-outs, so waiting is done by looking at the
    // input queue once a millisecond: the process sleeps instead of spinning.
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        ClearErrors();
        if (inQueue_ > 0)
            return true;
        if (::GetTickCount64() - start >= static_cast<ULONGLONG>(ms < 0 ? 0 : ms))
            return false;
        ::Sleep(1);
    }
}

} // namespace nd::linkport

#endif
