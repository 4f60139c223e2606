#pragma once
// The services without Qt, for console programs (nemacli): a clock that really sleeps,
// a process starter on posix_spawn / CreateProcess and dialogs on the console.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/services.h"

namespace nd::platform {

// The folder of the running program (its installation folder), without a trailing
// separator; empty when it cannot be found.
std::string ProgramFolder();

class SleepingClock : public Clock {
public:
    SleepingClock();
    long long nowMs() override;
    util::LocalDateTime localNow() override;
    // No window events to run: a plain sleep.
    void wait(int ms) override;
    void waitOnAnswer(int ms) override;
    void pumpEvents() override {}

private:
    std::int64_t start_;
};

// Starts programs as argument lists (never through a shell), with standard output and
// error discarded, each in a process group of its own. It keeps what it started and
// ends only those.
class SpawnProcessStarter : public ProcessStarter {
public:
    SpawnProcessStarter() = default;
    ~SpawnProcessStarter() override;
    SpawnProcessStarter(const SpawnProcessStarter&) = delete;
    SpawnProcessStarter& operator=(const SpawnProcessStarter&) = delete;

    bool start(const CommandLine& command) override;
    int endStarted(const std::string& programFileName) override;
    // How many of the started processes are still running (ended ones are reaped).
    int running();

private:
    struct Started {
        std::string fileName;
#ifdef _WIN32
        void* process = nullptr; // HANDLE
        void* job = nullptr;     // HANDLE of the job holding its tree
#else
        int pid = -1;
#endif
        bool ended = false;
    };
    void reap();
    std::vector<Started> started_;
};

// Questions on a console program: messages go to the given stream, and questions get a
// fixed answer (a script asked for the action already), input boxes their default.
class ConsoleDialogs : public Dialogs {
public:
    ConsoleDialogs(std::ostream& out, bool answerYes) : out_(out), answerYes_(answerYes) {}
    void tell(const std::string& text, const std::string& title = {}) override;
    Answer ask(const std::string& text, Buttons buttons, const std::string& title = {}) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText = {}) override;

private:
    std::ostream& out_;
    bool answerYes_;
};

} // namespace nd::platform
