// From the port name on the command line ("COM" + n) to the path that is opened.
#pragma once

#include <string>

namespace nd::linkport {

// Windows: "\\.\" + name. POSIX: the line "COMn=/dev/..." of comports.dat in
// `programDir` (the folder of the linkport executable), else /dev/ttyUSB + (n - 1).
// A name that is not "COM" + a number is taken as a device path as it is.
std::string PortPathFor(const std::string& name, const std::string& programDir);

// The POSIX rule alone, for any platform (tests use it). `mapText` is the content of
// comports.dat, empty when there is none.
std::string PosixDevicePathFor(const std::string& name, const std::string& mapText);

} // namespace nd::linkport
