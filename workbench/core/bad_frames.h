#pragma once
// Spoiled frames (a light flash, a frame cut short, a moved plate) are found from the
// background samples the detector stores per frame in xy_image.bin: a frame whose first
// five samples stray from their time block's average is bad. Bad frames are taken out of
// the acquisition's frame sequence by renaming them, and the tracker skips them.
#include <functional>
#include <string>
#include <vector>

#include "tracking/retrack.h"
#include "util/expected.h"

namespace nd::workbench {

inline constexpr const char* kFilterNotApplied = "Bad image filter not applied";
inline constexpr const char* kFilteredPrefix = "File Filtered: ";

// How the filters talk to the operator. The frame is shown before the question; waits
// go through `wait` so tests run on a virtual clock. Missing callbacks do nothing, and a
// missing `askYesNo` answers Yes.
struct FilterServices {
    std::function<void(const std::string& framePath, int frame)> showFrame;
    std::function<bool(const std::string& question)> askYesNo;
    std::function<void(const std::string& text)> tell;
    std::function<void(int milliseconds)> wait;
};

// The bad frames in ascending order joined by ";" ("" when none). Without xy_image.bin,
// with fewer than five samples, or with no records the result is empty. A file that ends
// inside its header is an error naming the file and offset.
util::Expected<std::string> FindBadFrames(const std::string& acquisitionFolder);

// The frame numbers of a ";" list.
std::vector<int> ParseFrameList(const std::string& list);

// Takes frame n out of the sequence: img/<prefix>n.jpg becomes img/<prefix>nm.jpg.
// Asking shows the frame and asks "Set #n as bad image?" (No keeps it). True when moved.
bool MoveFrameOut(const std::string& acquisitionFolder, int frame, bool ask,
                  const FilterServices& services = {});

// The per-frame sample data the workbench keeps beside the usability table.
struct FrameSamples {
    std::vector<int> values; // N values (a frame without a record takes the previous one's)
    double meanLevel = 0;    // mean of samples 6 .. N
    double deviation = 0;    // mean |sample - meanLevel| over the same samples
};

struct UsabilityTable {
    tracking::FrameUsability usability;
    int sampleCount = 0;
    std::vector<std::pair<int, int>> points;
    int recordedFrames = 0;
    std::vector<FrameSamples> frames; // indexed by frame number 0 .. recordedFrames
};

struct FilterResult {
    std::string takenOut; // frames taken out, joined by ";"
    UsabilityTable table;
};

// The filter of reprocessing, "Plot Results" and the tracker (at most 10 bad frames).
// Without xy_image.bin, or with fewer than six samples, every frame that has a detection
// block is usable (with five samples the bad frames found are still excluded).
util::Expected<FilterResult> FilterBadFrames(const std::string& acquisitionFolder, bool ask,
                                             const FilterServices& services = {});

// The filter of the z-stack exports (at most 4 bad frames). False when there were too
// many bad frames to filter.
util::Expected<bool> FilterBadFramesForStack(const std::string& acquisitionFolder, bool ask,
                                             const FilterServices& services = {});

} // namespace nd::workbench
