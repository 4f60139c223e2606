#pragma once
// The small settings and run files of the installation folder and of each acquisition:
// config.dat, ipdata.dat and rundata.dat. Missing files or lines give the defaults.
#include <optional>
#include <string>

#include "util/expected.h"

namespace nd::store {

struct LauncherConfig {
    int lightLevel = 5;
    std::string fieldSeparator = ";";
};
LauncherConfig ReadLauncherConfig(const std::string& installFolder);

struct ScreenConfig {
    std::optional<std::string> address; // first line of ipdata.dat, when the file exists
    bool hasConfig = false;             // config.dat existed; the fields below came from it
    std::string projectName = "default";
    std::string trainingLabel = "[ - - ]";
    double lightLevel = 5;
};
ScreenConfig ReadScreenConfig(const std::string& installFolder);

// config.dat line 1, "default" when missing or empty.
std::string ReadProjectName(const std::string& installFolder);

struct ConfigValues {
    std::string projectName;
    std::string trainingLabel; // "[ Now ]" is written as "[ - - ]"
    double lightLevel = 5;     // written with one decimal and "."
    std::string fieldSeparator = ";";
};
util::Status WriteConfig(const std::string& installFolder, const ConfigValues& values);

std::optional<std::string> ReadAddress(const std::string& installFolder);
util::Status WriteAddress(const std::string& installFolder, const std::string& address);

struct RunData {
    std::string deviceAddress;
    std::string acquisitionFolder; // full path
    std::string startText;         // "yyyy/mm/dd hh:mm:ss"
    std::string lengthText;        // minutes, as typed in the length box
    int mode = 0;                  // 0 tracking, 1 microbeam
};
// Writes rundata.dat into the installation folder (the last run) and into the
// acquisition folder (that run).
util::Status WriteRunData(const std::string& installFolder, const RunData& run);

// The acquisition length in minutes for the analysis: line 4 of the folder's rundata.dat
// when its leading number is above 0 and at most 5, rounded half to even (so 0.4 gives
// 0); otherwise 5, also when the file is missing.
int ReadRunLapse(const std::string& acquisitionFolder);

} // namespace nd::store
