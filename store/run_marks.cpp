/*
 * Writes and reads the state file of an acquisition folder and works out from it which runs were
 * cut off. MarkAcquisition stores the token of the current process with a running mark; IsCutOff
 * later reads that token back and asks ProgramRuns whether the same process is still alive.
 * Process numbers are reused, so a token also carries a start time, and each platform has its own
 * pair of functions to build and check it. The two Find functions apply IsCutOff to one project
 * folder or to all of them.
 */
#include "store/run_marks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::store {

namespace fs = std::filesystem;

const char* RunMarkWord(RunMark mark) {
    switch (mark) {
    case RunMark::Running:
        return "running";
    case RunMark::Ended:
        return "ended";
    case RunMark::Stopped:
        return "stopped";
    }
    return "ended";
}

util::Status MarkAcquisition(const std::string& folder, RunMark mark, bool recovered) {
    std::string text = std::string(RunMarkWord(mark)) + "\r\n";
    if (mark == RunMark::Running) {
        // Only a running mark has an owner line. Since the whole file is replaced, marking the
        // folder ended or stopped also drops the owner.
        text += "owner " + ThisProgramToken() + "\r\n";
    }
    if (recovered) {
        text += "recovered\r\n";
    }
    return util::WriteFileAtomic(util::PathFromUtf8(folder) / kRunStateFile, text);
}

std::optional<RunState> ReadRunState(const std::string& folder) {
    auto lines = util::ReadLines(util::PathFromUtf8(folder) / kRunStateFile);
    if (!lines || lines->empty()) {
        return std::nullopt;
    }
    RunState state;
    const std::string& word = lines->front();
    if (word == "running") {
        state.mark = RunMark::Running;
    } else if (word == "stopped") {
        state.mark = RunMark::Stopped;
    } else if (word == "ended") {
        state.mark = RunMark::Ended;
    } else {
        // An unknown first word counts as no state at all, whereas unknown later lines are
        // skipped.
        return std::nullopt;
    }
    for (size_t i = 1; i < lines->size(); ++i) {
        const std::string& line = lines->at(i);
        if (line.rfind("owner ", 0) == 0) {
            // The token holds blanks itself, so everything after the six characters of "owner " is
            // taken.
            state.owner = line.substr(6);
        } else if (line == "recovered") {
            state.recovered = true;
        }
    }
    return state;
}

#ifdef _WIN32

namespace {
std::string CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return {};
    }
    return std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                          created.dwLowDateTime);
}
} // namespace

std::string ThisProgramToken() {
    return std::to_string(GetCurrentProcessId()) + " " + CreationTime(GetCurrentProcess());
}

bool ProgramRuns(const std::string& token) {
    std::istringstream in(token);
    unsigned long pid = 0;
    std::string created;
    if (!(in >> pid >> created)) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    // A process object can outlive its process while a handle to it is open, so opening it proves
    // nothing: the exit code must still say active. The creation time then rules out a later
    // process with the same number.
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                      CreationTime(process) == created;
    CloseHandle(process);
    return runs;
}

#else

namespace {
// The boot this machine runs in: process numbers and start times count within one.
std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    // The "-" keeps the token at three words; with an empty id, ProgramRuns would read the start
    // time as the boot id.
    return id.empty() ? "-" : id;
}

// Field 22 of /proc/PID/stat, the start time in clock ticks since boot; empty when the
// process does not exist.
std::string StartTime(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')'); // the program name may hold blanks and brackets
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The first word after the bracket is field 3, the process state, so the count starts at 3 and
    // the 20th word read is field 22.
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n == 22) {
            return field;
        }
    }
    return {};
}
} // namespace

std::string ThisProgramToken() {
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + " " + BootId() + " " + StartTime(pid);
}

bool ProgramRuns(const std::string& token) {
    std::istringstream in(token);
    long pid = 0;
    std::string boot, start;
    if (!(in >> pid >> boot >> start) || pid <= 0) {
        return false;
    }
    // Start ticks begin again at each boot, so number and ticks could match by chance after a
    // restart; the boot id excludes that. For a process that is gone StartTime is empty and cannot
    // equal start, which holds at least one character.
    return boot == BootId() && StartTime(pid) == start;
}

#endif

int FramesRecorded(const std::string& folder) {
    int frames = 0;
    std::error_code ec;
    // Without a readable img folder the loop has no entries and the count is 0.
    for (const auto& e : fs::directory_iterator(util::PathFromUtf8(folder) / "img", ec)) {
        frames += e.path().extension() == ".jpg";
    }
    return frames;
}

bool IsCutOff(const std::string& folder) {
    const auto state = ReadRunState(folder);
    // A running mark without an owner line leaves the token empty, which ProgramRuns answers with
    // false, so such a folder counts as cut off.
    return state && state->mark == RunMark::Running && !ProgramRuns(state->owner);
}

std::vector<std::string> FindCutOffInProject(const std::string& projectFolder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(util::PathFromUtf8(projectFolder), ec)) {
        std::error_code typeError;
        if (e.is_directory(typeError) && fs::exists(e.path() / kRunStateFile, typeError)) {
            const std::string folder = util::PathToUtf8(e.path());
            if (IsCutOff(folder)) {
                found.push_back(folder);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> FindCutOffAcquisitions(const std::string& installFolder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(util::PathFromUtf8(installFolder), ec)) {
        std::error_code typeError;
        if (e.is_directory(typeError)) {
            const auto inProject = FindCutOffInProject(util::PathToUtf8(e.path()));
            found.insert(found.end(), inProject.begin(), inProject.end());
        }
    }
    // Each project's list is sorted, but the projects come in directory order, which is
    // unspecified, so the joined list is sorted again by full path.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace nd::store
