#pragma once
// A linker that keeps identities through crossings, offered beside the instrument's
// nearest-first trackers and never replacing them: it writes worm_trails_assigned.csv,
// and worm_trails.csv stays the nearest-first rule's.
//
// Each frame's detections are linked to the tracks by one global assignment (least total
// squared distance to where each track is predicted to be) instead of track by track, so
// two animals passing close by do not steal each other's detection. A track is predicted
// forward at its recent, damped velocity, and the place it is taken to be follows its
// detections only part of the way, so a still animal keeps its place when the detector
// cuts two touching bodies somewhere between them; a track predicted to move far weighs
// its distances less than a still one. A track takes a detection only within the travel
// limit of its previous one. A track left without a detection keeps its number for as
// long as the nearest-first tracker keeps a lost one; when its prediction lies on a
// detection another track took (two animals merged into one blob), it coasts on instead
// of ageing, so both animals keep their numbers when they part.
//
// The whole recording is linked before anything is written, and a second pass looks at
// each place where tracks came close, or one hid in another's blob, and parted. All the
// tracks that came together there, up to a few, are one encounter: of every assignment of
// the tracks that leave it to those that entered it, the one whose body sizes, lengths
// and motions after continue those before best is taken, and where that is clearly
// better than the linker's own, the numbers are exchanged from there on. A number started
// where a track that is never seen again was last seen continues that track.
#include <string>
#include <vector>

#include "tracking/retrack.h"
#include "tracking/tracker.h"
#include "util/expected.h"

namespace nd::tracking {

inline constexpr const char* kAssignedTrailsFile = "worm_trails_assigned.csv";

// A cost matrix entry that may not be chosen.
inline constexpr double kForbidden = -1;

// The least-cost one-to-one choice of columns for the rows of `cost` (rows x columns,
// entries >= 0 or kForbidden), where a row may also stay without a column at
// `unmatchedCost` (and a column without a row at the same cost). Returns the column of
// each row, -1 for none.
std::vector<int> MinCostAssignment(const std::vector<std::vector<double>>& cost,
                                   double unmatchedCost);

class AssignmentLinker {
public:
    explicit AssignmentLinker(double maxTravel) : maxTravel_(maxTravel) {}

    // Links one frame's detections (frames in ascending order) and appends the frame's
    // rows in ID order, in the format of worm_trails.csv. The first frame starts one
    // track per detection, later detections that no track takes start new ones, in
    // detection order.
    void link(long frame, const std::vector<DetectionRecord>& detections,
              std::vector<TrailRow>& rows);

    int trackCount() const { return static_cast<int>(tracks_.size()); } // IDs issued

private:
    struct LinkTrack {
        DetectionRecord seen;  // the last detection taken (what the rows show)
        double anchorX = 0;    // where the animal was last known to be: the last
        double anchorY = 0;    // detection, or the blob it is hidden in
        long anchorFrame = 0;  // frame of the anchor
        double vx = 0, vy = 0; // damped velocity, pixels per frame
        int matches = 0;       // detections taken after the first
        int lost = 0;          // processed frames since the last detection taken
        int hidden = 0;        // of these, frames spent hidden in another's blob
        bool alive() const;
    };
    void startTrack(const DetectionRecord& d, long frame);

    double maxTravel_;
    std::vector<LinkTrack> tracks_;
    bool started_ = false;
};

// Revisits the rows of a whole recording (one list per frame, in ID order) where tracks
// came close and parted, and passes their numbers among them from there on when their body
// sizes, shapes and motions after the encounter, weighed together, continue others' before
// it, and lets a track go on under a number started where it was last seen. An exchange
// never makes a track take a detection beyond `maxTravel` of its previous one.
void RepairSwapsAtEncounters(std::vector<std::vector<TrailRow>>& rowsOfFrame, double maxTravel);

// Rebuilds folder/worm_trails_assigned.csv from the same frames of xy_worms.bin the
// reprocessing tracker takes (RetrackAcquisition), written whole under a temporary name.
// Errors start with kRetrackError, as the reprocessing tracker's do.
util::Expected<RetrackResult> LinkAcquisitionByAssignment(const std::string& acquisitionFolder,
                                                          const FrameUsability& usability,
                                                          double maxTravel);

} // namespace nd::tracking
