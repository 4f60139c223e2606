#pragma once
// xy_clumps.txt: the blobs the detector found to hold more than one animal, one line per
// blob, so that a count of animals (rather than of detections) holds where animals pile
// up. The trackers never read it: a clump is never a track. A clump either was split
// into `parts` detections of xy_worms.bin (and the tracks count those), or was kept out
// of the detections altogether (parts 0: too large for the training's size range, or not
// measurable like one animal). Lines, CR LF ended, fields joined by ";":
//   frame;x;y;pixels;parts;animals
// with the blob's centroid in frame pixels, its pixel count, and the number of animals
// it holds by the detector's estimate. The detector appends one frame's lines in one
// write, with that frame's block of xy_worms.bin.
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::analysis {

inline constexpr const char* kClumpFile = "xy_clumps.txt";

struct ClumpRecord {
    long frame = 0;
    int x = 0;
    int y = 0;
    int pixels = 0;
    int parts = 0;   // detections written for it (0: none)
    int animals = 0; // animals it holds, at least 1
};

std::string EncodeClumpLines(const std::vector<ClumpRecord>& clumps);

// The records of text read from `fileName` (named in errors with the line number). A last
// line without its line end is one still being written and is left out.
util::Expected<std::vector<ClumpRecord>> ParseClumpText(const std::string& text,
                                                        const std::string& fileName);

// folder/xy_clumps.txt; none when the file does not exist.
util::Expected<std::vector<ClumpRecord>> ReadClumpFile(const std::string& acquisitionFolder);

} // namespace nd::analysis
