/*
 * Covers the Windows steps around starting a process: building its command line, choosing its
 * window state, holding it in a job and letting it run. The order matters for a process created
 * suspended: HoldInJob() first, then ResumeStartedProcess(), so its children are born inside the
 * job. Text arrives as UTF-8 and is widened before quoting.
 */
#include "platform/windows_process.h"

#ifdef _WIN32
#include <tlhelp32.h>

namespace nd::platform::win {

namespace {
std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // Doubles the backslashes before a quote and adds one to escape the quote itself: two
            // backslashes and a quote become five and a quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back(L'"');
    return out;
}
} // namespace

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::wstring CommandLineOf(const CommandLine& command) {
    std::wstring line = QuoteArgument(Wide(command.program));
    for (const auto& a : command.args) {
        line += L" " + (command.verbatim ? Wide(a) : QuoteArgument(Wide(a)));
    }
    return line;
}

WORD ShowCommandOf(WindowStyle style) {
    switch (style) {
    case WindowStyle::Hidden:
        return SW_HIDE;
    case WindowStyle::Minimized:
        return SW_SHOWMINNOACTIVE;
    case WindowStyle::MinimizedWithFocus:
        return SW_SHOWMINIMIZED;
    default:
        return SW_SHOWNORMAL;
    }
}

HANDLE HoldInJob(HANDLE process, bool endWithHolder) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr && endWithHolder) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // The limit is set before the process joins, so a failure here leaves the process
        // untouched and outside any job.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(job);
            return nullptr;
        }
    }
    if (job != nullptr && !AssignProcessToJobObject(job, process)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool ResumeStartedProcess(DWORD processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool resumed = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id it is given, so the owner
        // is checked here.
        if (entry.th32OwnerProcessID != processId) {
            continue;
        }
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            // ResumeThread returns the previous suspend count, or -1 on failure. It stands left of
            // the || so that it runs for every matching thread, even after one success.
            resumed = ResumeThread(thread) != static_cast<DWORD>(-1) || resumed;
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return resumed;
}

} // namespace nd::platform::win
#endif
