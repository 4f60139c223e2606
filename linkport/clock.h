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
    // Sleeps until the port has input or `ms` passed; true when input is waiting.
    virtual bool WaitForInput(Serial& port, int ms) = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t NowMs() override;
    void SleepMs(int ms) override;
    bool WaitForInput(Serial& port, int ms) override;
};

} // namespace nd::linkport
