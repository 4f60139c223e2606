#pragma once
// Linking the detections of consecutive frames into tracks. The live tracker (one frame
// block per pipeline tick) and the reprocessing tracker (a whole acquisition at once)
// share the matching rule below, so both give the same tracks from the same blocks.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tracking/detection_files.h"
#include "tracking/track_model.h"

namespace nd::tracking {

inline constexpr int kLostLimit = 10; // a track missing this many frames is finished
inline constexpr const char* kTrailsFile = "worm_trails.csv";
inline constexpr const char* kTrailsHeader = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE";

struct Track {
    int LastX = 0;
    int LastY = 0;
    int LastSize = 0;
    int LastLengthX = 0;
    int LastLengthY = 0;
    std::int32_t LastShape = 0;
    int Lost = 0;
    // Last four written positions, oldest first (used by the prediction filter).
    std::array<int, 4> HistoryX{};
    std::array<int, 4> HistoryY{};
};

// The tracks of one recording. IDs are issued in order and never reused; `tracks.size()`
// is T, the count of IDs issued so far (at most kMaxTrackId + 1).
struct TrackTable {
    std::vector<Track> tracks;
    int count() const { return static_cast<int>(tracks.size()); }
    void clear() { tracks.clear(); }
};

// One line of worm_trails.csv.
struct TrailRow {
    long Frame = 0;
    int Id = 0;
    int X = 0;
    int Y = 0;
    int LostCount = 0;
    int Pix = 0;
    int XSize = 0;
    int YSize = 0;
    std::int32_t Shape = 0;
};
std::string FormatTrailRow(const TrailRow& row);
// Appends the rows as CR LF lines.
void AppendTrailRows(std::string& text, const std::vector<TrailRow>& rows);

// The prediction filter of the reprocessing tracker.
struct PredictionFilter {
    bool enabled = false;
    int frameGap = 1; // g: frames since the previously processed frame
};

// What one frame did to the table, for the live figures and the drawings.
struct FrameOutcome {
    int tracksBefore = 0;                               // T before the frame
    int matchedExisting = 0;                            // existing tracks that received a detection
    std::vector<int> matched;                           // their IDs, ascending
    std::vector<std::pair<int, int>> previousPositions; // of `matched`, before the update
    int newTracks = 0;
    int droppedForIdLimit = 0; // detections that found no free ID (table full)
};

// The least-squares line through the four history points at times 1..4, evaluated at
// 4 + gap. Returns the newest value if the fit cannot be made.
double PredictPosition(const std::array<int, 4>& history, int gap);

// The nearest detection by the rounded running minimum: detections are offered in order,
// and one replaces the best only when it is closer than the best distance rounded to an
// integer (halves to even). `distance` is that rounded minimum (9999 when none).
struct Nearest {
    int detection = -1;
    int distance = 9999;
};
Nearest NearestDetection(const std::vector<DetectionRecord>& detections, int x, int y);

// The same search through a grid of the frame's detections. Where the answer can make a
// match (a rounded distance below `maxTravel`) it equals NearestDetection; otherwise it
// only guarantees that no match results.
class DetectionGrid {
public:
    DetectionGrid(const std::vector<DetectionRecord>& detections, double maxTravel);
    Nearest nearest(int x, int y) const;

private:
    enum class Mode { NoMatch, FullScan, Grid };
    const std::vector<DetectionRecord>& detections_;
    Mode mode_ = Mode::FullScan;
    int cell_ = 1;
    int originX_ = 0;
    int originY_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<int> start_; // first item of each cell, plus the end
    std::vector<int> items_; // detection numbers grouped by cell
};

// The first frame of a track file: detection i becomes track i.
FrameOutcome StartTracks(TrackTable& table, const std::vector<DetectionRecord>& detections,
                         long frame, std::vector<TrailRow>& rows);

// A later frame: nearest detection with the rounded running minimum, optional
// prediction filter, claims, new tracks, update; appends the frame's rows in ID order.
FrameOutcome MatchFrame(TrackTable& table, const std::vector<DetectionRecord>& detections,
                        long frame, double maxTravel, const PredictionFilter& filter,
                        std::vector<TrailRow>& rows);

// Shifts every written track's history by one and stores its written position.
void ShiftHistory(TrackTable& table, const std::vector<TrailRow>& frameRows);

struct Colour {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Colour&) const = default;
};
// The 16-colour palette, entry ID mod 16.
Colour TrackColour(int id);

// Where the trackers draw: lines in a colour. The screens implement it; headless runs
// pass none.
class TrailCanvas {
public:
    virtual ~TrailCanvas() = default;
    virtual void line(int x1, int y1, int x2, int y2, Colour colour) = 0;
};

} // namespace nd::tracking
