#pragma once
// Verification of an image set: every frame is measured at five background spots around
// the plate; a frame whose brightness at any spot departs by more than 6 % from the
// folder's average is a reading error (typically a frame damaged in transfer).
#include <array>
#include <string>
#include <vector>

#include "batch/image_set.h"
#include "util/expected.h"

namespace nd::batch {

// The plate region in the 1600 x 1200 drawing space of a frame.
struct PlateRegion {
    double x1 = 335, x2 = 1170, y1 = 215, y2 = 1035;
};

struct Spot {
    int x = 0, y = 0;
};
using SpotValues = std::array<int, 5>;

// Above, below and left of the plate, then two spots on its left side.
std::array<Spot, 5> SpotPositions(const PlateRegion& region);

// Points of the 1600 x 1200 drawing space map onto a frame of any size as a stretched
// drawing does.
inline constexpr int kDrawWidth = 1600;
inline constexpr int kDrawHeight = 1200;
inline constexpr int kSpotHalfSide = 50; // each spot averages 101 x 101 points

// The five spot values of one frame: the mean luminance (0.299 R + 0.587 G + 0.114 B,
// rounded) of the 101 x 101 points around each spot, rounded. The JPEG is decoded once,
// and only the rows the spots cover. Points outside the frame are left out of a mean.
util::Expected<SpotValues> MeasureFrame(std::string_view jpeg, const std::array<Spot, 5>& spots);
util::Expected<SpotValues> MeasureFrameFile(const std::string& path,
                                            const std::array<Spot, 5>& spots);

// One frame's measurement as the verification loop records it.
struct FrameMeasure {
    enum class Kind { Missing, Measured, Unreadable };
    Kind kind = Kind::Missing;
    SpotValues values{};
    std::string error; // Unreadable: why
};

struct VerificationResult {
    std::array<double, 5> averages{};
    std::vector<std::string> lines; // the lines after the two header lines
    std::vector<int> errors;        // reading errors, in frame order
};

// Judges frames 0 .. measures.size() - 1 against the averages of the measured ones.
// filePrefix starts each line ("c1_1_1_1f"). A frame that cannot be decoded is a
// reading error too: it is listed, with zero values, and left out of the averages.
VerificationResult JudgeFrames(const std::vector<FrameMeasure>& measures,
                               const std::string& filePrefix);

// "Reading Error [17 35]. RENAME?"
std::string ErrorListText(const std::vector<int>& errors);

// verificador.txt: the folder path and "File v1 v2 v3 v4".
std::vector<std::string> CheckFileHeader(const std::string& folderText);
inline constexpr const char* kCheckFileName = "verificador.txt";

// Takes frame n out of the sequence: copies <prefix><n>.jpg to <prefix><n>m.jpg. The
// original is deleted only by FinishMove, once the copy is there whole.
void CopyToMovedName(const FramePrefix& prefix, int n);
// Deletes the original when its copy exists and has the original's length; returns the
// message for the operator ("OK Renaming file #17" or "error renaming File #17").
std::string FinishMove(const FramePrefix& prefix, int n);

} // namespace nd::batch

namespace nd::batch {

// The plate outline as the workbench draws it: per row of the region, two short marks at
// the ellipse inscribed in it (columns x0..x1 on row y, drawing-space units).
struct OutlineMark {
    int y = 0, x0 = 0, x1 = 0;
};
std::vector<OutlineMark> PlateOutline(const PlateRegion& region);

} // namespace nd::batch
