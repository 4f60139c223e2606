#include "platform/plain_services.h"

#include <ostream>
#include <thread>

#include "util/time_scale.h"

#ifdef _WIN32
#include "platform/windows_process.h"
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace nd::platform {

std::string ProgramFolder() {
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A result equal to the buffer size means the path was cut off, so it counts as a failure just
    // like 0.
    if (n == 0 || n >= 32768)
        return {};
    const std::wstring path(buffer, n);
    const auto slash = path.find_last_of(L"\\/");
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    // The first call only measures the UTF-8 length; the second fills a string of that size.
    const int len = WideCharToMultiByte(CP_UTF8, 0, folder.data(), static_cast<int>(folder.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.data(), static_cast<int>(folder.size()), out.data(), len,
                        nullptr, nullptr);
    return out;
#else
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    // /opt/nd/bin/tool gives /opt/nd/bin.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
#endif
}

SleepingClock::SleepingClock() : start_(util::ScaledSteadyMs()) {}

long long SleepingClock::nowMs() {
    return util::ScaledSteadyMs() - start_;
}

util::LocalDateTime SleepingClock::localNow() {
    return util::NowLocal();
}

void SleepingClock::wait(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(util::RealMs(ms)));
    }
}

void SleepingClock::waitOnAnswer(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

namespace {
// Accepts both separators on either platform: C:\bin\tool.exe and /bin/tool.exe both give
// tool.exe, and a name without a separator comes back whole.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

SpawnProcessStarter::~SpawnProcessStarter() {
    // Children are never awaited: they run on when the program ends. Only reap the
    // ones that are already done.
    reap();
#ifdef _WIN32
    for (auto& s : started_) {
        if (s.process)
            CloseHandle(static_cast<HANDLE>(s.process));
        if (s.job)
            CloseHandle(static_cast<HANDLE>(s.job));
    }
#endif
}

#ifdef _WIN32

bool SpawnProcessStarter::start(const CommandLine& command) {
    reap();
    std::wstring line = win::CommandLineOf(command);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = win::ShowCommandOf(command.style);
    PROCESS_INFORMATION pi{};
    const std::wstring program = win::Wide(command.program);
    const std::wstring folder = win::Wide(command.workingFolder);
    const DWORD flags = CREATE_NO_WINDOW * (command.style == WindowStyle::Hidden) |
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        return false;
    }
    HANDLE job = win::HoldInJob(pi.hProcess, command.endsWithProgram);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    started_.push_back({FileNameOf(command.program), pi.hProcess, job, false});
    return true;
}

// A zero timeout only asks whether the process has ended. Entries stay in the list because the
// destructor still has to close their handles.
void SpawnProcessStarter::reap() {
    for (auto& s : started_) {
        if (!s.ended && WaitForSingleObject(static_cast<HANDLE>(s.process), 0) == WAIT_OBJECT_0)
            s.ended = true;
    }
}

int SpawnProcessStarter::endStarted(const std::string& programFileName) {
    reap();
    int count = 0;
    for (auto& s : started_) {
        if (s.ended || !IsProgramNamed(s.fileName, programFileName))
            continue;
        // Ending the job also ends the processes the program started in it; without a job only the
        // program itself is ended.
        if (s.job)
            TerminateJobObject(static_cast<HANDLE>(s.job), 1);
        else
            TerminateProcess(static_cast<HANDLE>(s.process), 1);
        // Termination is asynchronous, so wait for it, but for two seconds at most.
        WaitForSingleObject(static_cast<HANDLE>(s.process), 2000);
        s.ended = true;
        ++count;
    }
    return count;
}

#else

bool SpawnProcessStarter::start(const CommandLine& command) {
    reap();
    std::vector<std::string> argvText;
    argvText.push_back(command.program);
    argvText.insert(argvText.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    // argvText must be complete before pointers into its strings are taken, and it has to outlive
    // the posix_spawn call.
    for (auto& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!command.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that ending it ends everything it started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid its group id, which lets endStarted address the whole
    // group as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    started_.push_back({FileNameOf(command.program), pid, false});
    return true;
}

// WNOHANG makes waitpid return 0 for a child that still runs. Once collected, a pid can be given
// to an unrelated process, so the entry is erased and endStarted cannot signal it later.
void SpawnProcessStarter::reap() {
    for (auto& s : started_) {
        if (!s.ended && ::waitpid(s.pid, nullptr, WNOHANG) == s.pid)
            s.ended = true;
    }
    std::erase_if(started_, [](const Started& s) { return s.ended; });
}

// The negative pid sends SIGKILL to the process group, so children that stayed in it end too. The
// blocking wait then collects the program itself, leaving no zombie.
int SpawnProcessStarter::endStarted(const std::string& programFileName) {
    reap();
    int count = 0;
    for (auto& s : started_) {
        if (!IsProgramNamed(s.fileName, programFileName))
            continue;
        ::kill(-s.pid, SIGKILL);
        ::waitpid(s.pid, nullptr, 0);
        // Marked as ended, the entry is dropped by the closing reap without a second waitpid on
        // its pid.
        s.ended = true;
        ++count;
    }
    reap();
    return count;
}

#endif

int SpawnProcessStarter::running() {
    reap();
    int n = 0;
    // Windows keeps ended entries in the list, hence the test; elsewhere reap has already erased
    // them.
    for (const auto& s : started_) {
        n += s.ended ? 0 : 1;
    }
    return n;
}

void ConsoleDialogs::tell(const std::string& text, const std::string& /*title*/) {
    out_ << text << "\n";
}

Answer ConsoleDialogs::ask(const std::string& text, Buttons buttons, const std::string& /*title*/) {
    out_ << text << "\n";
    switch (buttons) {
    case Buttons::YesNo:
        return answerYes_ ? Answer::Yes : Answer::No;
    case Buttons::OkCancel:
        return answerYes_ ? Answer::Ok : Answer::Cancel;
    // Other button sets get Ok whatever answerYes_ says.
    default:
        return Answer::Ok;
    }
}

std::optional<std::string> ConsoleDialogs::input(const std::string& prompt,
                                                 const std::string& /*title*/,
                                                 const std::string& defaultText) {
    out_ << prompt << " " << defaultText << "\n";
    // No value stands for a cancelled prompt, which differs from accepting an empty default.
    if (!answerYes_)
        return std::nullopt;
    return defaultText;
}

} // namespace nd::platform
