/*
 * Real-time Clock: NowMs and SleepMs go through the util time scale, so pauses and measured
 * intervals stay in step, while LimitNowMs and WaitForInput work in unscaled milliseconds.
 */
#include "clock.h"

#include "serial.h"

#include <chrono>
#include <thread>

#include "util/time_scale.h"

namespace nd::linkport {

std::int64_t SystemClock::NowMs() {
    return util::ScaledSteadyMs();
}

void SystemClock::SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(util::RealMs(ms)));
}

std::int64_t SystemClock::LimitNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::WaitForInput(Serial& port, int ms) {
    return port.WaitReadable(ms);
}

} // namespace nd::linkport
