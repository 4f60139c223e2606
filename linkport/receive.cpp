#include "receive.h"

namespace nd::linkport {

namespace {

int Remaining(std::int64_t t0, std::int64_t now) {
    const std::int64_t left = kReceiveLimitMs - (now - t0);
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

bool ReceiveData(Serial& port, std::vector<std::uint8_t>& bytes, const Console& io) {
    const std::int64_t t0 = io.clock.LimitNowMs();

    // Never ask for more than the missing count, so the check byte and anything after
    // the frame stay in the input queue.
    std::uint8_t header[4];
    std::size_t have = 0;
    while (have < 4) {
        const std::size_t n = port.ReadData(header + have, 4 - have);
        if (n > 0) {
            have += n;
            continue;
        }
        const std::int64_t now = io.clock.LimitNowMs();
        if (now - t0 >= kReceiveLimitMs) {
            io.err << "Timeout esperando el encabezado." << std::endl;
            return false;
        }
        io.clock.WaitForInput(port, Remaining(t0, now));
    }
    for (std::uint8_t b : header)
        io.out << "INbyte=" << static_cast<unsigned>(b) << std::endl;
    const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (size == 0 || size > kMaxFrameBytes) {
        io.out << "DataSize: " << size << std::endl;
        io.err << "Tamaño de datos inválido o demasiado grande." << std::endl;
        return false;
    }

    // The instrument sends the check byte right behind the length; it is taken as it is,
    // without waiting.
    std::uint8_t check = 0;
    if (port.ReadData(&check, 1) != 1) {
        io.err << "Error leyendo el CRC." << std::endl;
        return false;
    }
    io.out << "CRC: " << static_cast<unsigned>(check) << std::endl;

    // The limit covers the whole exchange from the first header byte, not the gaps.
    bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = port.ReadData(bytes.data() + got, size - got);
        if (n > 0) {
            got += n;
            continue;
        }
        const std::int64_t now = io.clock.LimitNowMs();
        if (now - t0 >= kReceiveLimitMs) {
            io.err << "Timeout esperando datos." << std::endl;
            return false;
        }
        io.clock.WaitForInput(port, Remaining(t0, now));
    }
    io.out << "Tiempo de recepción: " << (io.clock.LimitNowMs() - t0) << " ms" << std::endl;

    std::uint8_t x = 0;
    for (std::uint8_t b : bytes)
        x ^= b;
    if (x != check) {
        io.err << "Error: CRC no coincide." << std::endl;
        return false;
    }
    return true;
}

bool ReceiveDataText(Serial& port, std::vector<std::uint8_t>& bytes, const Console& io) {
    bytes.clear();
    const std::int64_t t0 = io.clock.LimitNowMs();
    for (;;) {
        // One byte at a time: whatever follows the line feed stays in the queue.
        std::uint8_t b = 0;
        const bool gotByte = port.ReadData(&b, 1) == 1;
        if (gotByte && b == '\n')
            break;
        if (gotByte)
            bytes.push_back(b);
        const std::int64_t now = io.clock.LimitNowMs();
        if (now - t0 >= kReceiveLimitMs) {
            io.err << "Timeout esperando datos." << std::endl;
            return false;
        }
        if (!gotByte)
            io.clock.WaitForInput(port, Remaining(t0, now));
    }
    if (bytes.size() > kMaxTextBytes) {
        io.err << "Tamaño de datos demasiado grande." << std::endl;
        return false;
    }
    io.out << "Tiempo de recepción: " << (io.clock.LimitNowMs() - t0) << " ms" << std::endl;
    return true;
}

void FlushInputBuffer(Serial& port, const Console& io) {
    std::uint8_t block[256];
    while (port.ReadData(block, sizeof block) > 0) {
    }
    io.out << "Input buffer flushed OK" << std::endl;
}

bool WaitUntilQuiet(Serial& port, const Console& io, int quietMs, int maxMs) {
    const std::int64_t t0 = io.clock.LimitNowMs();
    std::int64_t lastActivity = t0;
    std::uint8_t block[256];
    for (;;) {
        if (port.ReadData(block, sizeof block) > 0) {
            lastActivity = io.clock.LimitNowMs();
            continue;
        }
        const std::int64_t now = io.clock.LimitNowMs();
        if (now - lastActivity >= quietMs)
            return true;
        if (now - t0 >= maxMs)
            return false;
        // Sleep until input comes or until the line would count as quiet, whichever is
        // first, but not past the overall limit.
        const std::int64_t untilQuiet = quietMs - (now - lastActivity);
        const std::int64_t untilLimit = maxMs - (now - t0);
        io.clock.WaitForInput(port,
                              static_cast<int>(untilQuiet < untilLimit ? untilQuiet : untilLimit));
    }
}

} // namespace nd::linkport
