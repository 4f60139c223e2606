#pragma once
// The outside world as controllers see it: time and waits, questions to the operator,
// child processes and the file browser. Controllers get these injected, so tests run
// them on a virtual clock with scripted answers and recorded command lines.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/datetime.h"

namespace nd::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual long long nowMs() = 0;
    virtual util::LocalDateTime localNow() = 0;
    // Waits; in the program pending window events run meanwhile, so buttons keep working.
    virtual void wait(int ms) = 0;
    // Waits as wait() does while another program works on an answer (linkport at the
    // port). A sped-up test clock (NEMADESK_TIME_SCALE) does not shorten it: that work
    // takes its real time.
    virtual void waitOnAnswer(int ms) { wait(ms); }
    // Lets pending window events run once.
    virtual void pumpEvents() = 0;
};

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void tell(const std::string& text, const std::string& title = {}) = 0;
    virtual Answer ask(const std::string& text, Buttons buttons, const std::string& title = {}) = 0;
    // An input box; empty when cancelled.
    virtual std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                             const std::string& defaultText = {}) = 0;
};

enum class WindowStyle { Normal, Hidden, Minimized, MinimizedWithFocus };

struct CommandLine {
    std::string program;           // path of the program
    std::vector<std::string> args; // passed as they are, never through a shell
    std::string workingFolder;     // empty: the current one
    WindowStyle style = WindowStyle::Hidden;
    // Windows: the arguments go into the command line as they stand, one blank between
    // them, for a program that reads its command line by rules of its own rather than the
    // C runtime's (cmd); the caller has quoted them for it. The program path is quoted as
    // usual.
    bool verbatim = false;
    // The process ends when this program ends, however it ends (killed, crashed): a run's
    // capture must not go on recording, and hold the port, for nobody. On Windows it is
    // held in a job that ends its processes when the job's last handle closes; on Linux
    // the run's programs (linkport, chronist) watch for the end of their parent.
    bool endsWithProgram = false;
};

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts the program and returns at once (callers poll for its output files).
    virtual bool start(const CommandLine& command) = 0;
    // Ends every process tree this starter started whose program is the named one
    // (for example "linkport", which is "linkport.exe" on Windows): never processes it did not
    // start itself.
    virtual int endStarted(const std::string& programFileName) = 0;
};

class FileBrowser {
public:
    virtual ~FileBrowser() = default;
    // Opens a folder or file in the desktop's file browser, or a web address.
    virtual bool open(const std::string& pathOrUrl) = 0;
};

// The program name of a tool on this platform ("linkport" -> "linkport.exe" on Windows).
std::string ExecutableName(const std::string& baseName);
// A program of the operating system ("cmd.exe", "netsh.exe") by its full path in the
// system folder on Windows, so that a file of that name in the current folder or beside
// the program is never started in its place; elsewhere the name as given.
std::string SystemProgram(const std::string& fileName);
// Whether the file name of a started program ("linkport.exe" on Windows) is the program
// of that name ("linkport"), as endStarted matches them.
bool IsProgramNamed(const std::string& fileName, const std::string& name);

} // namespace nd::platform
