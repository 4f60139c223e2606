#pragma once
// The live tracker: called once per tick of the live frame pipeline while a recording
// runs. Each call consumes at most one frame block of xy_worms.bin, appends that frame's
// rows to worm_trails.csv and updates the figures the acquisition screen shows.
#include <array>
#include <string>
#include <vector>

#include "tracking/tracker.h"
#include "util/expected.h"

namespace nd::tracking {

// The movement state a track keeps for the live motility figures.
struct LiveMotion {
    int PosX = 0; // smoothed position; 0 = not placed
    int PosY = 0;
    int Steps = 0;
    double DistanceMm = 0;
    double Speed = 0;
    int AnchorX = 0;
    int AnchorY = 0;
    double NetDisplacement = 0;
    double PreviousNet = 0;
    double NetRate = 0;
    double StepAverage = 0;
};

// Applies one frame's position (X, Y) of a track that is still alive to its movement
// state: the movement of a placed track (no shape-change step), the position update and
// the net-displacement update. The anchor is set once, at the first update after the
// track was placed.
void UpdateLiveMotion(LiveMotion& m, int x, int y, long frame, double pxPerMmX, double pxPerMmY);

struct SpeedHistogram {
    int binCount = 4;               // B; bins run f = 0 .. B
    double top = 0;                 // V
    std::vector<int> counts;        // B + 1 counts
    std::vector<std::string> edges; // B + 2 edge labels V*f/B in "0.00"
};

struct LiveFigures {
    bool hasParticle = false;
    int particle = 0;         // lbl_particle
    int countedTracks = 0;    // n: tracks with at least 10 counted steps
    bool hasMotion = false;   // the labels below are shown
    double distance = 0;      // lbl_distance value
    double speed = 0;         // lbl_speed value
    std::string distanceText; // "0.0"
    std::string speedText;    // "0.00"
    SpeedHistogram histogram;
};

inline constexpr int kTrailRing = 61;

struct LiveRecording {
    std::string folder;
    double pxPerMmX = 1;
    double pxPerMmY = 1;

    // The track file's name in the folder. A replay writes elsewhere and publishes the
    // file only once it is complete.
    std::string trailsFile = kTrailsFile;
    long readPosition = 1;
    long framesRead = 0;
    long lastTrackedFrame = -1;
    TrackTable table;
    std::vector<LiveMotion> motion;                                // per track ID
    std::vector<std::array<std::pair<int, int>, kTrailRing>> ring; // per track ID
    long long matchedSum = 0;                                      // S
    long matchedFrames = 0;                                        // F
    LiveFigures figures;
};

// Resets the recording state for a new recording in `folder`.
void StartLiveRecording(LiveRecording& rec, const std::string& folder, double pxPerMmX,
                        double pxPerMmY);

struct LiveStep {
    long frame = -1;        // -1: no new frame block was available
    std::string frameLabel; // "#" + frame number
    int rowsWritten = 0;
};

// One tick. `maxTravel` is read by the caller from the travel field at each call.
// Drawing goes to `canvas` when given. A malformed block or a frame number below the
// last one tracked is an error; nothing is consumed then.
util::Expected<LiveStep> TrackNextFrame(LiveRecording& rec, double maxTravel,
                                        TrailCanvas* canvas = nullptr);

// The live figures from the current state (also called by TrackNextFrame).
LiveFigures ComputeLiveFigures(const LiveRecording& rec);

} // namespace nd::tracking
