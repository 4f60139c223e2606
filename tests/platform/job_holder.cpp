// Stands in for a program that starts a run's capture and is then ended from outside, as
// the task manager's End task does: "job_holder PIDFILE 1|0" starts "job_holder --child
// PIDFILE" through the console programs' process starter, as a process that ends with its
// program (1) or not (0), and waits to be ended. The child writes its process number into
// PIDFILE, whole, and waits as well.
#include <windows.h>

#include <string>

#include "platform/plain_services.h"
#include "util/text_file.h"
#include "util/wide_text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string first = argv[1];
    if (first == "--child") {
        if (!nd::util::WriteFileAtomic(argv[2], std::to_string(GetCurrentProcessId())).ok()) {
            return 1;
        }
        Sleep(60000);
        return 0;
    }
    wchar_t self[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    nd::platform::SpawnProcessStarter starter;
    nd::platform::CommandLine child;
    child.program = nd::util::WideToUtf8(std::wstring_view(self, n));
    child.args = {"--child", first};
    child.endsWithProgram = std::string(argv[2]) == "1";
    if (!starter.start(child)) {
        return 1;
    }
    Sleep(60000);
    return 0;
}
