#pragma once
// Virtual clocks for tests whose code starts real child processes (the image tools,
// linkport) and polls for what they leave behind.
#include <chrono>
#include <thread>

#include "platform/plain_services.h"
#include "tests/support/test_doubles.h"

namespace nd::testing {

// A wait advances the virtual time at once, and lets real time pass only while a child
// that the starter started is still running (at most the time waited). A test then takes
// as long as the children need, not as long as the time limits allow.
class ChildAwareClock : public platform::VirtualClock {
public:
    explicit ChildAwareClock(platform::SpawnProcessStarter& children) : children_(children) {}
    void wait(int ms) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (children_.running() > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        VirtualClock::wait(ms);
    }

private:
    platform::SpawnProcessStarter& children_;
};

// A wait first lets every running child finish, however long a loaded machine (or wine
// starting a program) takes, then advances the virtual time: the code's polls see what
// the child left as they would on an idle machine, where the child ends well within the
// code's own time limits.
class ChildrenFirstClock : public platform::VirtualClock {
public:
    explicit ChildrenFirstClock(platform::SpawnProcessStarter& children) : children_(children) {}
    void wait(int ms) override {
        while (children_.running() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        VirtualClock::wait(ms);
    }

private:
    platform::SpawnProcessStarter& children_;
};

} // namespace nd::testing
