// Win32 backend of Serial: CreateFile by device path, device control block, error status.
#ifdef _WIN32

#include "serial.h"

#include <windows.h>

namespace nd::linkport {

Serial::Serial(const std::string& portPath, std::ostream& err) {
    // Share mode 0 makes the open exclusive: a second opener gets an access error.
    HANDLE h = ::CreateFileA(portPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err << "Error abriendo el puerto serial" << std::endl;
        return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(h, &dcb)) {
        err << "Error obteniendo el estado del puerto serial" << std::endl;
        ::CloseHandle(h);
        return;
    }
    dcb.BaudRate = 1500000;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = NOPARITY;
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
