/*
 * Returns the calling process's id as a long, from the Windows or the POSIX call.
 */
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace nd::testing {
long TempDir::Pid() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}
} // namespace nd::testing
