#pragma once
// The trail analysis: one pass over an acquisition's track file that turns the tracks
// into motility measures per time block, a per-track table (particle_trails.csv) and,
// with turning enabled, a turning-angle trace (particle_angle.csv).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_settings.h"
#include "tracking/track_model.h"

namespace nd::analysis {

inline constexpr int kMaxBlocks = 100;
using tracking::kMaxTrackId;

// Per-track state of the pass, one per ID 0 ... 32000.
struct TrackState {
    int PosX = 0, PosY = 0; // smoothed position; PosX = 0: not placed
    std::int32_t RefShape = 0;
    int Steps = 0;
    double DistanceMm = 0;
    double Speed = 0;
    int ShapeChanges = 0;
    int AnchorX = 0, AnchorY = 0;
    double NetDisplacement = 0, PreviousNet = 0, NetRate = 0, StepAverage = 0;
    // turning
    int WindowX[5] = {0, 0, 0, 0, 0};
    int WindowY[5] = {0, 0, 0, 0, 0};
    int WindowCount = 0;
    bool WindowReady = false;
    double RefAvgX = 0, RefAvgY = 0;
    double LastHeading = -999;
    double TurnSum = 0;
};

struct TrailAnalysis {
    std::vector<BlockResult> blocks; // blocks 0 ... lastBlock
    int lastBlock = 0;
    std::string acquiredFramesText;
    // Per block, when the settings ask for the centroid speed column.
    std::vector<double> centroidSpeeds;
};

enum class MovementOverflow { None, Steps, ShapeChanges };
struct MovementResult {
    bool moved = false; // the row counted as movement (a step of distance was added)
    MovementOverflow overflow = MovementOverflow::None;
};
// One row's movement rule (movement of a placed track without the turning step, the
// position update, lost tracks): shared by the report pass and the workbench's results
// pass, so the figures on the screen and in the report agree.
MovementResult ApplyMovement(TrackState& t, long long frame, int x, int y, int lost,
                             std::int32_t shape, double pxPerMmX, double pxPerMmY);

// The fields of a worm_trails.csv row that the pass uses, as it reads them.
struct TrailRow {
    long long frame = 0;
    int id = 0, x = 0, y = 0, lost = 0;
    std::int32_t shape = 0;
};
// Reads one row (without its line end): each field is the number at its start, a missing
// field reads 0. An error names the reason for a row without ";" or a value out of its
// range.
util::Expected<TrailRow> ReadTrailRow(std::string_view row);

// Runs the pass. A failure carries its FailureKind: on MissingTrackFile nothing is
// written; on MalformedInput the pass stops at the offending line and leaves no per-track
// table or angle trace behind (the worm_trails.bak copy may stay).
util::Status AnalyzeTrails(const AnalysisSettings& settings, TrailAnalysis& result);

// " UNKNOWN" without speed_test.csv, else " " + percent + "%[" + C + "/" + E + "]".
std::string AcquiredFramesText(const std::string& acquisitionFolder, int expectedFrames);

// Direction of a movement in radians; y grows downwards and no axis is flipped.
double Heading(double dx, double dy);

// A heading change brought back into about -pi ... pi (the 3.1416 / 6.2832 rule).
double WrapTurn(double turn);

// Number of set bits among bits 0 ... 15.
int BitChanges(std::int32_t v);

// Round(x, d) of the per-track table: the value that d-decimal formatting prints, written
// in shortest form ("3.10" -> "3.1", "2.00" -> "2").
std::string RoundShortest(double value, int decimals, char separator);

} // namespace nd::analysis
