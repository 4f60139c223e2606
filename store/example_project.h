#pragma once
// The example project the packages carry: a few acquisitions recorded on the simulated
// instrument, with their training, tracks and reports, so a new user can browse, play
// back, reprocess and report before an instrument is at hand. The package installs it
// read-only beside the programs; the program copies it into the installation folder as
// the project "example" at start, whenever that folder holds no "example".
#include <string>

#include "util/expected.h"

namespace nd::store {

inline constexpr const char* kExampleProject = "example";

// Where the package put the example, from the folder that holds the programs: beside
// them on Windows ("example.packaged", a name the project list passes over, as it does
// every name with a dot), and in the shared data of the Linux package
// (/usr/share/nemadesk/example for the programs in /opt/nemadesk).
std::string PackagedExampleFolder(const std::string& programFolder);

enum class ExampleCopy { Copied, AlreadyThere, NotPackaged };

// Copies packagedFolder into installFolder/example when installFolder holds nothing of
// that name (a file or a link of that name counts). An "example" that is there is never
// touched, whatever it holds. The copy is made under a hidden name and renamed once
// whole, so the project list never shows half an example, and the copies are writable by
// their user even where the package's files are read-only. The error names the file that
// could not be copied and why.
util::Expected<ExampleCopy> CopyExampleProject(const std::string& packagedFolder,
                                               const std::string& installFolder);

} // namespace nd::store
