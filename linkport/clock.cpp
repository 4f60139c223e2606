/*
 * Reads steady time that wall-clock changes cannot move, skips pauses of zero or less, and leaves
 * waiting for input to the serial port itself.
 */
#include "clock.h"

#include "serial.h"

#include <chrono>
#include <thread>

namespace nd::linkport {

std::int64_t SystemClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemClock::WaitForInput(Serial& port, int ms) {
    return port.WaitReadable(ms);
}

} // namespace nd::linkport
