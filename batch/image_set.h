#pragma once
// A folder of recorded frames as the batch screen sees it: frames are named
// <prefix><n>.jpg, where the prefix ends at the first "f" of the name (c1_1_1_1f17.jpg),
// and a frame taken out of the sequence is <prefix><n>m.jpg.
#include <optional>
#include <string>

namespace nd::batch {

struct FramePrefix {
    std::string path; // folder + separator + file prefix, ready for <n>.jpg
    std::string file; // the file prefix alone ("c1_1_1_1f")
};

// The first file (in name order) whose name matches "*f?.jpg", a frame with a one-digit
// number: it gives the prefix path (the name without its last five characters).
std::optional<FramePrefix> FindPrefixOneDigit(const std::string& folder);
// The same from the first file matching "*f0.jpg".
std::optional<FramePrefix> FindPrefixFrameZero(const std::string& folder);

// Every file matching "*f*.jpg": the prefix of the first one (up to and including its
// first "f") and the highest frame number among all (the leading number between the
// first "f" and the last four characters, so moved frames count with their number).
struct FrameRange {
    FramePrefix prefix;
    int highest = 0;
};
std::optional<FrameRange> FindFrameRange(const std::string& folder);

std::string FramePath(const FramePrefix& prefix, int n);
std::string MovedFramePath(const FramePrefix& prefix, int n);

// The acquisition folder of an image folder: the folder without a trailing "img".
std::string AcquisitionFolderOfImages(const std::string& folder);

} // namespace nd::batch
