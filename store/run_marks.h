#pragma once
// How a run left each acquisition folder it recorded into: runstate.dat holds one word,
// "running" while the station records, "ended" when its series and processing are
// complete, "stopped" when the operator (or a failure) stopped it. Beside "running" it
// names the program that writes the folder, so that a folder still marked running while
// that program is gone is known for what it is: a run cut off by a crash, a kill or a
// power cut. The next start of the program, or nemacli, finds such folders and finishes
// them.
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::store {

inline constexpr const char* kRunStateFile = "runstate.dat";

enum class RunMark { Running, Ended, Stopped };

const char* RunMarkWord(RunMark mark);

struct RunState {
    RunMark mark = RunMark::Ended;
    std::string owner;      // the program that marked it running (see ThisProgramToken)
    bool recovered = false; // ended by the recovery of a cut-off run
};

// Writes folder/runstate.dat whole. Running names this program as the owner.
util::Status MarkAcquisition(const std::string& folder, RunMark mark, bool recovered = false);
// The folder's mark; nullopt without a readable runstate.dat (an acquisition recorded
// before marks were kept, or never by a run).
std::optional<RunState> ReadRunState(const std::string& folder);

// This program as one text: its process number and what tells it from a later process
// with the same number (its start time, and on Linux the boot it started in).
std::string ThisProgramToken();
// Whether the program a token names still runs.
bool ProgramRuns(const std::string& token);

// The frames (img/*.jpg) on disk in an acquisition folder.
int FramesRecorded(const std::string& folder);

// Marked running by a program that no longer runs.
bool IsCutOff(const std::string& folder);
// The cut-off acquisitions of the project folders in an installation folder (every
// folder in it, and the acquisition folders in each), in name order.
std::vector<std::string> FindCutOffAcquisitions(const std::string& installFolder);
// The same within one project folder.
std::vector<std::string> FindCutOffInProject(const std::string& projectFolder);

} // namespace nd::store
