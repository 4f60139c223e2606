#pragma once
// The live frame pipeline of a recording station: each new frame is converted to
// grayscale (picdec), its worms are detected (blobscan) and the detections are tracked
// into the live results; in microbeam mode every ten frames become one block script
// (picdec and beamgrid) whose picture and activity the page shows. The run controller
// owns one and calls step() from its timers; a failed step names its cause, and the
// controller halts the run with it.
#include <string>
#include <vector>

#include "acquisition/run/run_ports.h"
#include "device/device_link.h"
#include "platform/services.h"
#include "tracking/live_tracker.h"
#include "util/expected.h"

namespace nd::acquisition {

// A detection whose block has not been tracked after this long is taken as failed, and
// the next one may start (two detectors appending at once could mix the frame order).
inline constexpr int kDetectionGraceMs = 5000;

// Starts one of the installation folder's programs, in that folder.
bool StartInstalledTool(platform::ProcessStarter& processes, const std::string& installFolder,
                        const std::string& tool, std::vector<std::string> args,
                        platform::WindowStyle style = platform::WindowStyle::Hidden);

struct LivePipelineServices {
    platform::Clock& clock;
    platform::ProcessStarter& processes;
    RunView& view;
    // The device address (the frames' names) and the frame size (the microbeam
    // reduction), read at each step.
    const device::AppState& app;
    std::string installFolder;
};

// The page fields a step reads, as they are at that step.
struct LiveFields {
    bool framesOnly = false;    // chk_onlyimg: the station records frames and processes none
    bool roundShape = false;    // blobscan's option for round organisms
    double maxTravel = 28;      // the tracker's largest step
    std::string xs, xe, ys, ye; // the plate window in 1600 x 1200 pixels (microbeam blocks)
    double lapseSeconds = 0;
};

// The station being processed, from its start.
struct LiveStation {
    std::string folder;
    bool microbeam = false;
    std::string detectorOptions; // blobscan's options from the folder's parameter set
};

// What the pipeline has done for the current station.
struct LiveProgress {
    int lastConverted = 0; // the last frame given to picdec (microbeam: the last frame seen)
    int lastDetected = 0;  // the last frame given to blobscan
    bool showFirstFrame = false;
    long long lastProcessingMs = 0; // when new work last started
    long lastTracked = 0; // the last frame tracked; 300 or the lapse once no more will come
    int block = 1;        // the next microbeam block
    bool blockPending = false;
    int lastBlockFrame = 0;
};

class LivePipeline {
public:
    explicit LivePipeline(LivePipelineServices services) : services_(std::move(services)) {}

    // A new station's live results start on its folder (their scale in frame pixels per
    // mm); the page draws them empty before anything is processed.
    void prepare(const std::string& folder, double pxPerMmX, double pxPerMmY);
    // The station's frames begin to arrive: the counts start again, its first frame will
    // be shown, and `startMs` counts as the last new work.
    void begin(LiveStation station, long long startMs);
    // One look for new frames: starts at most one conversion and one detection (or one
    // block script) and tracks what the detector has written.
    util::Status step(const LiveFields& fields);
    // Whether processing is still catching up with a lapse of `lapseSeconds`: it has not
    // tracked that far, and it did new work in the last minute (processing that can never
    // reach the lapse, such as a stalled detector, does not hold the station forever).
    bool catchingUp(double lapseSeconds) const;
    // The run was stopped: a step waiting to show the first frame gives up after its wait.
    void cancel() { ++generation_; }
    // The page went back: no tracked frames are shown any more.
    void forgetTracked() { progress_.lastTracked = 0; }

    const LiveProgress& progress() const { return progress_; }
    const tracking::LiveRecording& recording() const { return rec_; }
    void setTrailCanvas(tracking::TrailCanvas* canvas) { canvas_ = canvas; }

private:
    bool waitStill(int ms, unsigned generation);
    bool showFirstFrame(const std::string& frame, bool pump, unsigned generation);
    util::Status trackingStep(const std::string& prefix, const LiveFields& fields);
    util::Status microbeamStep(const std::string& prefix, const LiveFields& fields);
    bool startTool(const std::string& tool, std::vector<std::string> args);

    LivePipelineServices services_;
    LiveStation station_;
    LiveProgress progress_;
    tracking::LiveRecording rec_;
    tracking::TrailCanvas* canvas_ = nullptr;
    long long detectionStartMs_ = 0;
    unsigned generation_ = 0;
};

} // namespace nd::acquisition
