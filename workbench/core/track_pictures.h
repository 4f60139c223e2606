#pragma once
// The track pictures and figures of "Plot Results": the playback tables read from
// worm_trails.csv, the segments drawn up to a frame, the results pass that fills the
// result labels with the report's own movement rule, and the speed histogram.
#include <functional>
#include <string>
#include <vector>

#include "analysis/trail_analysis.h"
#include "util/expected.h"
#include "workbench/core/viewer_scene.h"

namespace nd::workbench {

inline constexpr int kPlaybackTracks = 1000; // IDs 0-999 (larger ones drawn as 999)
inline constexpr int kPlaybackFrames = 501;  // frames 0-500

struct PlaybackTables {
    int maxFrame = 0;
    int maxId = 0;
    bool tooLong = false; // a row beyond frame 500: nothing is drawn
    std::vector<unsigned char> present;
    std::vector<short> x, y;
    bool has(int id, int frame) const { return present[index(id, frame)] != 0; }
    std::size_t index(int id, int frame) const {
        return static_cast<std::size_t>(id) * kPlaybackFrames + static_cast<std::size_t>(frame);
    }
};

// Reads the track file after its header; `keepGoing` is asked before every row (a
// cleared busy flag stops the reading). Single-animal mode puts every row on track 0.
util::Expected<PlaybackTables> ReadPlaybackTables(const std::string& trackFile, bool singleAnimal,
                                                  const std::function<bool()>& keepGoing = {});

// Which tracks are drawn: with ID marks the list entries (their texts give the track
// numbers, and only selected entries are drawn); else the track numbers 0 .. maxId.
struct TrackChoice {
    bool idMarks = false;
    std::vector<int> entries;   // track number of each list position
    std::vector<bool> selected; // per list position
    bool cutToMaxId = true;     // the playback cuts list numbers to maxId, the finished picture not
};

// The segments of every frame k = 1 .. f and, with ID marks, the numbers of the tracks
// with more than 9 segments up to f, printed at their first segment's point.
void DrawTracksUpTo(const PlaybackTables& t, int f, const TrackChoice& choice,
                    std::vector<SceneLine>& lines, std::vector<SceneText>& texts);

// Figures of the results pass, as the labels show them.
struct ResultFigures {
    std::string particles = "-"; // lbl_particle
    std::string distance = "-";  // lbl_distance, "0.0"
    std::string motility = "-";  // lbl_turnings, "0%"
    std::string speed = "-";     // lbl_speed, "0.00"
};

class ResultsPass {
public:
    ResultsPass(double pxPerMmX, double pxPerMmY, bool singleAnimal, char decimal);
    // One row of worm_trails.csv; an error (the reason) on a row the pass cannot take.
    util::Status row(const std::string& line);
    // Movement lines of the last row (for the BMP sequence): from the midpoint to the
    // smoothed position, in the track's colour. Empty when the row did not move.
    const std::vector<SceneLine>& movedLines() const { return moved_; }
    int frame() const { return frameShown_; }
    int maxId() const { return maxId_; }
    const ResultFigures& figures() const { return figures_; }
    std::vector<double> speeds() const; // Speed of tracks 0 .. maxId

private:
    void newFrame(long long frame);

    double pxX_, pxY_;
    bool single_;
    char decimal_;
    std::vector<analysis::TrackState> tracks_;
    int maxId_ = 0;
    int frameShown_ = 1; // txt_nfile
    long long detections_ = 0, detectionSum_ = 0;
    ResultFigures figures_;
    std::vector<SceneLine> moved_;
};

// Speed histogram over the track speeds (classes by the largest ID).
Histogram SpeedHistogram(const std::vector<double>& speeds, int maxId);

} // namespace nd::workbench
