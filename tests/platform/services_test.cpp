// Ending started programs by name: the name a caller gives ("linkport") must find the file
// that was started, which on Windows is "linkport.exe"; and, on Windows, a child that ends
// with the program that started it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "util/wide_text.h"
#endif

#include "platform/services.h"

namespace nd::platform {
namespace {

TEST(ProgramNames, TheStartedFileOfAToolMatchesItsName) {
    for (const char* tool : {"linkport", "chronist", "picdec", "cmd", "sh"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(IsProgramNamed(ExecutableName(tool), tool));
        EXPECT_FALSE(IsProgramNamed(ExecutableName(tool), std::string(tool) + "2"));
    }
    EXPECT_FALSE(IsProgramNamed("linkport2", "linkport"));
#ifdef _WIN32
    EXPECT_TRUE(IsProgramNamed("LinkPort.EXE", "linkport"));
    EXPECT_FALSE(IsProgramNamed("linkport.exe.exe", "linkport"));
#endif
}

#ifdef _WIN32
// A run's capture ends with the program that started it, however that program ends. End
// task (TerminateProcess) runs none of the program's code; the system closing its
// handles ends the job it holds the capture in. A child started without the flag runs on.
TEST(ProcessStarter, AChildThatEndsWithItsProgramEndsWhenTheProgramIsTerminated) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "ends with its program" : "runs on");
        testing::TempDir dir("job");
        const std::string pidFile = (dir / "child.pid").string();
        std::wstring line = L"\"" + util::Utf8ToWide(ND_JOB_HOLDER) + L"\" \"" +
                            util::Utf8ToWide(pidFile) + L"\" " + (ends ? L"1" : L"0");
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION holder{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &si, &holder));
        CloseHandle(holder.hThread);
        std::string pid;
        for (int i = 0; i < 2000 && pid.empty(); ++i) { // until the child has started
            pid = dir.read("child.pid");
            if (pid.empty()) {
                Sleep(10);
            }
        }
        ASSERT_FALSE(pid.empty()) << "the child did not start";
        HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                   static_cast<DWORD>(std::stoul(pid)));
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(TerminateProcess(holder.hProcess, 1));
        WaitForSingleObject(holder.hProcess, 10000);
        CloseHandle(holder.hProcess);
        if (ends) {
            EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0);
        } else {
            // Half a second after its program is gone it still runs; then it is ended here.
            EXPECT_EQ(WaitForSingleObject(child, 500), static_cast<DWORD>(WAIT_TIMEOUT));
            TerminateProcess(child, 1);
            WaitForSingleObject(child, 10000);
        }
        CloseHandle(child);
    }
}
#endif

} // namespace
} // namespace nd::platform
