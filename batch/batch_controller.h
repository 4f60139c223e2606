#pragma once
// The batch screen's logic without widgets: folder choice, LOAD, verification and the
// activity processing. The window mirrors view() into its controls and draws picture();
// tests drive the controller directly on a virtual clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/activity.h"
#include "batch/image_set.h"
#include "batch/plate_region.h"
#include "batch/verification.h"
#include "platform/services.h"

namespace nd::batch {

struct BatchView {
    bool dirListVisible = false;
    std::string dirCaption = "...";
    std::string file = "c192_168_1_61f0.jpg";
    RegionTexts region;
    std::string current = "0";
    std::string max = "10";
    std::string activity = "0";
    std::string processCaption = "PROCESS";
    bool micro = false;
};

// What the picture area shows; drawing is a function of this alone.
struct PictureState {
    enum class Kind { Empty, Frame, Gray };
    Kind kind = Kind::Empty;
    // Frame: a JPEG drawn stretched over a 1600 x 1200 drawing space, optionally with the
    // plate outline (the ellipse inscribed in the region).
    std::string framePath;
    bool outline = false;
    PlateRegion region;
    // Gray: a reduced picture, one unit per pixel, with the active positions of the last
    // block marked in red.
    PixelRow gray;
    int width = 200, height = 150;
    std::vector<std::uint16_t> marks; // per position 1 ... kLastPosition; empty: none
};

class BatchController {
public:
    BatchController(std::string installFolder, platform::Clock& clock, platform::Dialogs& dialogs,
                    platform::ProcessStarter& starter);

    BatchView& view() { return view_; }
    const PictureState& picture() const { return picture_; }
    // Called whenever the screen should show the state again (before letting events run).
    std::function<void()> onChanged;

    void toggleDirList();
    void chooseFolder(const std::string& folder);
    void load();
    void verify();
    void stopVerify() { verifying_ = false; }
    void process();
    // Timer2: one step of the processing while it runs.
    void tick();

    bool verifying() const { return verifying_; }
    bool processing() const { return processing_; }
    // True while a handler is inside a wait: the screen must not go away meanwhile.
    bool busy() const { return busyDepth_ > 0; }
    // Ends whatever runs (the screen is closing).
    void stopAll();

    const ActivityRun* run() const { return run_ ? &*run_ : nullptr; }
    std::string checkFilePath() const;
    std::string previewPath() const;

private:
    struct Busy {
        explicit Busy(int& d) : depth(d) { ++depth; }
        ~Busy() { --depth; }
        int& depth;
    };
    void changed();
    // picdec to preview.pgm, with its waits; false when the frame does not exist.
    void convert(const std::string& framePath);
    PixelRow readPreview() const;

    std::string install_;
    platform::Clock& clock_;
    platform::Dialogs& dialogs_;
    platform::ProcessStarter& starter_;
    BatchView view_;
    PictureState picture_;
    bool verifying_ = false;
    bool verifyBusy_ = false;
    bool processing_ = false;
    bool inTick_ = false;
    int busyDepth_ = 0;
    FramePrefix processPrefix_;
    std::optional<ActivityRun> run_;
    PixelRow lastPicture_;
};

} // namespace nd::batch
