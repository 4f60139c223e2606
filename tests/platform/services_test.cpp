// Ending started programs by name: the name a caller gives ("linkport") must find the file
// that was started, which on Windows is "linkport.exe".
#include <gtest/gtest.h>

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

} // namespace
} // namespace nd::platform
