// Time as linkport sees it. Every limit and pause goes through a Clock so tests can run
// the 6-second limits and the one-second pacing on virtual time.
#pragma once

#include <cstdint>

namespace nd::linkport {

class Serial;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; only differences matter.
    virtual std::int64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
    // Monotonic milliseconds for the limits on the instrument's answers, which
    // WaitForInput takes too. The same as NowMs but under a sped-up test clock
    // (NEMADESK_TIME_SCALE), which does not speed up the instrument's own work: a picture
    // still takes its real time to make and send, so a limit on it stays real.
    virtual std::int64_t LimitNowMs() { return NowMs(); }
    // Sleeps until the port has input or `ms` of the limit clock passed; true when input
    // is waiting.
    virtual bool WaitForInput(Serial& port, int ms) = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t NowMs() override;
    void SleepMs(int ms) override;
    std::int64_t LimitNowMs() override;
    bool WaitForInput(Serial& port, int ms) override;
};

} // namespace nd::linkport
