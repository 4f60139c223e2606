// POSIX backend of Serial: termios, an advisory lock and TIOCEXCL for exclusivity.
#ifndef _WIN32

#include "serial.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace nd::linkport {

namespace {

// Unix98 pseudo-terminal slaves use majors 136..143. They accept the rate constant but
// some kernels refuse it; a pseudo-terminal moves bytes at memory speed anyway.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

void MakeRaw8N1(termios& tio) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
}

} // namespace

Serial::Serial(const std::string& portPath, std::ostream& err) {
    // Non-blocking: opening must not wait for a carrier, and reads return at once.
    fd_ = ::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The advisory lock keeps out every cooperating process, root included (TIOCEXCL
    // does not stop root); TIOCEXCL keeps out programs that do not lock.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        err << "Error abriendo el puerto serial" << std::endl;
        return;
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        err << "Error obteniendo el estado del puerto serial" << std::endl;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    termios wanted = tio;
    MakeRaw8N1(wanted);
    cfsetispeed(&wanted, B1500000);
    cfsetospeed(&wanted, B1500000);
    bool ok = ::tcsetattr(fd_, TCSANOW, &wanted) == 0;
    if (!ok && IsPseudoTerminal(fd_)) {
        wanted = tio;
        MakeRaw8N1(wanted);
        ok = ::tcsetattr(fd_, TCSANOW, &wanted) == 0;
    }
    if (!ok) {
        err << "Error configurando el puerto serial" << std::endl;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::ioctl(fd_, TIOCEXCL);
    connected_ = true;
}

Serial::~Serial() {
    if (fd_ >= 0) {
        // The exclusive flag belongs to the terminal, not to this descriptor: on a
        // pseudo-terminal whose other end stays open it would outlive us and lock out
        // the next run.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

std::size_t Serial::ReadData(std::uint8_t* buffer, std::size_t maxBytes) {
    if (!connected_ || maxBytes == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, maxBytes);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

bool Serial::WriteData(const std::uint8_t* buffer, std::size_t count) {
    if (!connected_)
        return false;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, buffer + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver's output queue is full: wait for room rather than spin.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0 && (p.revents & POLLOUT))
                continue;
        }
        return false;
    }
    return true;
}

bool Serial::WaitReadable(int ms) {
    if (!connected_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // A hung-up line reports itself at once; sleeping out the wait keeps the
            // callers' retry loops from spinning until their time limit.
            ::usleep(static_cast<useconds_t>(ms < 0 ? 0 : ms) * 1000u);
            return false;
        }
        return r > 0 && (p.revents & POLLIN);
    }
}

} // namespace nd::linkport

#endif
