#pragma once
// Activity processing of an image set: frames reduced to small gray pictures are taken
// in blocks of ten; each block's activity is how many pixels changed coherently with a
// neighbour from frame to frame, and the blocks' values add up to a running sum.
//
// Pixels are addressed as positions 1 ... kLastPosition in a frame's rows of bytes laid
// end to end (position m is byte m - 1), so a left neighbour of the first column is the
// last pixel of the row above; a frame contributes only the positions within its length.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nd::batch {

inline constexpr int kBlockFrames = 10;
inline constexpr int kLastPosition = 27647;

using PixelRow = std::string; // a frame's pixel bytes, row after row
using Block = std::array<PixelRow, kBlockFrames>;

// Picture sizes of the reduced frames: 1600 x 1200 frames at 1/8, microbeam frames
// (640 x 480) at 1/4.
struct PictureSize {
    int width = 200, height = 150;
    int scale = 8;
};
PictureSize PictureSizeFor(bool microbeam);

// The pixel bytes of a binary PGM as the batch screen reads them: after the third line
// feed, at most width * height bytes (fewer when the file is shorter).
PixelRow PixelBytesOfPgm(std::string_view file, const PictureSize& size);

// The steps (0 ... 9) in which pixel m changed together with one of its left, above,
// above-left or above-right neighbours. 0 for the first row and the first pixel of the
// second row, for positions past kLastPosition - w, where the neighbours would leave the
// analysed range, and for positions some frame of the block does not hold.
int PixelActivityCount(int m, int w, const Block& frames);

struct BlockResult {
    int value = 0;                  // square root of the counts' sum, rounded
    long long sum = 0;              // sum of the counts
    std::vector<bool> badFrames;    // per frame: replaced as a flash before counting
    std::vector<std::uint16_t> map; // per position 1 ... kLastPosition (index m - 1)
};

// The activity of a block of ten frames. Bad frames (change above three times the
// median change) are replaced by a good neighbour first; dark pixels (mean at most half
// the block's mean level) count 0.
BlockResult ComputeBlockActivity(Block frames, int width);

// The running processing of a sequence: frames go in one at a time; every tenth
// completes a block whose value is added to the running sum.
class ActivityRun {
public:
    explicit ActivityRun(int width) : width_(width) {}
    // Stores a frame at the current block position (an empty or "Error..." result keeps
    // what the position held) and moves on; returns true when this completed a block.
    bool add(const PixelRow& frame);
    const BlockResult& lastBlock() const { return last_; }
    long long total() const { return total_; }
    int position() const { return position_; }
    int blocks() const { return blocks_; }

private:
    int width_;
    Block block_;
    int position_ = 0;
    int blocks_ = 0;
    long long total_ = 0;
    BlockResult last_;
};

// Whether a read picture is stored in the block: not empty, not an error text.
bool IsUsablePicture(const PixelRow& frame);

} // namespace nd::batch

namespace nd::batch {

// The reduced picture of a frame decoded in this process: the same bytes picdec writes
// for "-grayscale -scale 1/<size.scale>", cut to width * height like a read preview.pgm.
// Empty when the frame cannot be read or decoded.
PixelRow PictureOfFrame(const std::string& jpegPath, const PictureSize& size);

} // namespace nd::batch
