/*
 * Lets timed and interactive code run under test without real delays or a user. Time is a counter
 * that waits push forward, and dialog answers come off queues the test filled beforehand. Each
 * wait, dialog and process request is recorded before it is answered, so a test can check the
 * calls and their order afterwards.
 */
#include "tests/support/test_doubles.h"

#include <chrono>
#include <thread>

namespace nd::platform {

util::LocalDateTime VirtualClock::localNow() {
    // Adds the virtual seconds to the start time (minutes and hours roll over; days are
    // not needed by any timed sequence).
    util::LocalDateTime t = start_;
    // From 14:05:00, 36,000,000 ms later is 50,700 + 36,000 = 86,700 s: one day on, at 00:05:00.
    long long seconds = t.second + t.minute * 60LL + t.hour * 3600LL + nowMs_ / 1000;
    t.day += static_cast<int>(seconds / 86400);
    seconds %= 86400;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    return t;
}

void VirtualClock::wait(int ms) {
    // Waits of zero or less are recorded too, but leave the time as it is.
    waits_.push_back(ms);
    if (ms > 0) {
        nowMs_ += ms;
        waited_ += ms;
    }
    if (realYieldMs_ > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(realYieldMs_));
    }
    // Runs after the time has moved, so the handler sees the end of the wait.
    if (onEvents) {
        onEvents();
    }
}

void VirtualClock::pumpEvents() {
    if (onEvents) {
        onEvents();
    }
}

void ScriptedDialogs::tell(const std::string& text, const std::string& title) {
    records_.push_back({"tell", text, title});
}

Answer ScriptedDialogs::ask(const std::string& text, Buttons buttons, const std::string& title) {
    records_.push_back({"ask", text, title, buttons});
    if (!answers_.empty()) {
        const Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
}

std::optional<std::string> ScriptedDialogs::input(const std::string& prompt,
                                                  const std::string& title,
                                                  const std::string& /*defaultText*/) {
    records_.push_back({"input", prompt, title});
    if (!inputs_.empty()) {
        // A scripted nullopt also uses up its place in the queue and reads as a cancelled input.
        auto a = inputs_.front();
        inputs_.pop_front();
        return a;
    }
    return std::nullopt;
}

std::vector<std::string> ScriptedDialogs::texts() const {
    std::vector<std::string> out;
    for (const auto& r : records_) {
        out.push_back(r.text);
    }
    return out;
}

bool RecordingProcessStarter::start(const CommandLine& command) {
    started.push_back(command);
    if (onStart) {
        // Runs even when startResult is false.
        onStart(command);
    }
    return startResult;
}

int RecordingProcessStarter::endStarted(const std::string& programFileName) {
    ended.push_back(programFileName);
    return 0;
}

} // namespace nd::platform
