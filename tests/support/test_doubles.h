#pragma once
// Stand-ins for the services in tests: a virtual clock, dialogs answered from a script,
// a process starter and a file browser that only record what they were asked to do.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace nd::platform {

class VirtualClock : public Clock {
public:
    long long nowMs() override { return nowMs_; }
    util::LocalDateTime localNow() override;
    void wait(int ms) override;
    void pumpEvents() override;

    void advance(int ms) { nowMs_ += ms; }
    void setLocalStart(const util::LocalDateTime& t) { start_ = t; }
    // Real milliseconds to yield at each wait, so a real child process can answer while
    // the virtual time runs (0: never sleeps).
    void setRealYieldMs(int ms) { realYieldMs_ = ms; }
    // Called at every wait and pump: a test's stand-in for window events.
    std::function<void()> onEvents;

    long long totalWaitedMs() const { return waited_; }
    const std::vector<int>& waits() const { return waits_; }

private:
    long long nowMs_ = 0;
    long long waited_ = 0;
    int realYieldMs_ = 0;
    std::vector<int> waits_;
    util::LocalDateTime start_{2025, 1, 31, 14, 5, 0};
};

class ScriptedDialogs : public Dialogs {
public:
    struct Record {
        std::string kind; // "tell", "ask", "input"
        std::string text;
        std::string title;
        Buttons buttons = Buttons::Ok; // the buttons an "ask" offered
    };
    void tell(const std::string& text, const std::string& title = {}) override;
    Answer ask(const std::string& text, Buttons buttons, const std::string& title = {}) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText = {}) override;

    // Answers used in order; without a scripted answer ask() gives No / Cancel and
    // input() gives nothing (cancelled).
    void scriptAnswer(Answer a) { answers_.push_back(a); }
    void scriptInput(std::optional<std::string> text) { inputs_.push_back(std::move(text)); }

    const std::vector<Record>& records() const { return records_; }
    std::vector<std::string> texts() const;

private:
    std::deque<Answer> answers_;
    std::deque<std::optional<std::string>> inputs_;
    std::vector<Record> records_;
};

class RecordingProcessStarter : public ProcessStarter {
public:
    bool start(const CommandLine& command) override;
    int endStarted(const std::string& programFileName) override;

    std::vector<CommandLine> started;
    std::vector<std::string> ended;
    bool startResult = true;
    // Runs with each start: a test may create the files the program would write.
    std::function<void(const CommandLine&)> onStart;
};

class RecordingFileBrowser : public FileBrowser {
public:
    bool open(const std::string& pathOrUrl) override {
        opened.push_back(pathOrUrl);
        return true;
    }
    std::vector<std::string> opened;
};

} // namespace nd::platform
