/*
 * Follows the detected blobs of a running recording one frame at a time and keeps the displayed
 * figures current. TrackNextFrame drives it: it reads a block, starts or matches tracks, writes
 * their rows and moves the read position on. It then passes the tracks that are not lost to
 * UpdateLiveMotion, lets ComputeLiveFigures rebuild the summary and draws the new trail pieces.
 * LiveRecording carries all state from call to call, with motion and ring indexed by track ID.
 */
#include "tracking/live_tracker.h"

#include <algorithm>
#include <cmath>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::tracking {

namespace {

int Round(double v) {
    return static_cast<int>(util::RoundHalfEven(v));
}

} // namespace

void UpdateLiveMotion(LiveMotion& m, int x, int y, long frame, double pxPerMmX, double pxPerMmY) {
    const bool placedBefore = m.PosX >= 1;
    // The step is measured while PosX and PosY still hold the earlier position, so this must stay
    // ahead of the smoothing. A first placement adds no step.
    if (placedBefore && frame >= 1) {
        m.DistanceMm += motility::StepMm(m, x, y, pxPerMmX, pxPerMmY);
        m.Steps += 1;
        m.Speed = m.DistanceMm / m.Steps;
    }
    if (m.PosX != 0) {
        motility::SmoothPosition(m, x, y);
    } else {
        m.PosX = x;
        m.PosY = y;
    }
    // Unlike the report's pass, the live anchor is set at the first update after the
    // track was placed (while it is still 0) and never reset.
    if (placedBefore && m.AnchorX == 0) {
        m.AnchorX = x;
        m.AnchorY = y;
    }
    // For a new track seen in frames 5, 6 and 7, the first update places it, the second counts
    // step 1 and sets the anchor, and the third reaches 2 steps with the anchor ready.
    if (m.Steps >= 2) {
        motility::UpdateNetDisplacement(m, x, y);
    }
}

void StartLiveRecording(LiveRecording& rec, const std::string& folder, double pxPerMmX,
                        double pxPerMmY) {
    // This also puts trailsFile back to its default, so a replay has to set its own name after
    // this call.
    rec = LiveRecording{};
    rec.folder = folder;
    rec.pxPerMmX = pxPerMmX;
    rec.pxPerMmY = pxPerMmY;
}

LiveFigures ComputeLiveFigures(const LiveRecording& rec) {
    LiveFigures f;
    if (rec.matchedFrames > 0) {
        f.hasParticle = true;
        f.particle = Round(static_cast<double>(rec.matchedSum) / rec.matchedFrames +
                           motility::kLiveParticleOffset);
    }
    double sumDistance = 0;
    double sumSpeed = 0;
    double top = 0;
    std::vector<double> speeds;
    for (const auto& m : rec.motion) {
        // Tracks lost since then still count, as losing a track clears only its position.
        if (m.Steps >= motility::kCountedSteps) {
            ++f.countedTracks;
            sumDistance += m.DistanceMm;
            sumSpeed += m.Speed;
            top = std::max(top, m.Speed);
            speeds.push_back(m.Speed);
        }
    }
    const int n = f.countedTracks;
    // The test on particle also guards the division below. Distance is shared over the particle
    // figure, speed over the counted tracks: 12 mm in total with particle 8 gives 1.5.
    if (rec.framesRead > 0 && n > 0 && f.particle > 0) {
        f.hasMotion = true;
        f.distance = sumDistance / f.particle;
        f.speed = sumSpeed / n;
        f.distanceText = util::FormatFixed(f.distance, 1);
        f.speedText = util::FormatFixed(f.speed, 2);
    }
    auto& h = f.histogram;
    // 25 tracks give 2.5, rounded to 2 and raised to 4 bins; 65 tracks give 6.
    h.binCount = std::clamp(Round(n / 10.0), 4, 10);
    h.top = top > 0.7 ? 0.7 : top;
    h.counts.assign(static_cast<std::size_t>(h.binCount + 1), 0);
    // With V = 0.4 and B = 4 the edges run from 0.00 to 0.50. The extra bin from 0.40 takes the
    // fastest track, whose speed equals V.
    for (int k = 0; k <= h.binCount + 1; ++k) {
        h.edges.push_back(util::FormatFixed(h.top * k / h.binCount, 2));
    }
    for (const double s : speeds) {
        if (!(s > 0)) {
            continue;
        }
        for (int k = 0; k <= h.binCount; ++k) {
            // Neighbouring bins compute their shared edge with the same expression, so a speed
            // falls into one bin at most.
            if (h.top * k / h.binCount <= s && s < h.top * (k + 1) / h.binCount) {
                ++h.counts[static_cast<std::size_t>(k)];
            }
        }
    }
    return f;
}

util::Expected<LiveStep> TrackNextFrame(LiveRecording& rec, double maxTravel, TrailCanvas* canvas) {
    LiveStep step;
    auto read = ReadNextFrameDetections(rec.folder, rec.readPosition);
    if (!read) {
        return util::MakeError(read.error());
    }
    if (read->frame < 0) {
        return step;
    }
    // A repeated frame number is accepted; only a lower one is refused. The message turns the
    // position, counted from 1, into an offset counted from 0.
    if (rec.framesRead > 0 && read->frame < rec.lastTrackedFrame) {
        return util::MakeError(util::JoinPath(rec.folder, kWormsFile) + ": frame " +
                               std::to_string(read->frame) + " follows frame " +
                               std::to_string(rec.lastTrackedFrame) + " at offset " +
                               std::to_string(rec.readPosition - 1));
    }
    const bool first = rec.framesRead == 0;
    std::vector<TrailRow> rows;
    FrameOutcome outcome;
    if (first) {
        outcome = StartTracks(rec.table, read->records, read->frame, rows);
    } else {
        outcome =
            MatchFrame(rec.table, read->records, read->frame, maxTravel, PredictionFilter{}, rows);
    }

    const auto trails = util::PathFromUtf8(util::JoinPath(rec.folder, rec.trailsFile));
    std::string text;
    if (first) {
        text = std::string(kTrailsHeader) + "\r\n";
    }
    AppendTrailRows(text, rows);
    // The first frame creates the file with its header even without rows; later frames without
    // rows leave it untouched.
    const util::Status written =
        first ? util::WriteFileAtomic(trails, text)
              : (text.empty() ? util::Status::Ok() : util::AppendBlock(trails, text));
    if (!written) {
        return util::MakeError(written.error());
    }

    rec.readPosition = read->nextPosition;
    // Raised before the figures and trails below, which both rely on the new value.
    rec.framesRead += 1;
    rec.lastTrackedFrame = read->frame;
    step.frame = read->frame;
    step.frameLabel = "#" + std::to_string(read->frame);
    step.rowsWritten = static_cast<int>(rows.size());

    // Live figures.
    if (!first) {
        rec.matchedSum += outcome.matchedExisting;
        rec.matchedFrames += 1;
    }
    const auto count = static_cast<std::size_t>(rec.table.count());
    // Must precede the loops below, which index by track ID; existing entries keep their values.
    rec.motion.resize(count);
    rec.ring.resize(count, std::array<std::pair<int, int>, kTrailRing>{});
    for (std::size_t id = 0; id < count; ++id) {
        const Track& t = rec.table.tracks[id];
        if (t.Lost < kLostLimit) {
            UpdateLiveMotion(rec.motion[id], t.LastX, t.LastY, read->frame, rec.pxPerMmX,
                             rec.pxPerMmY);
        } else if (rec.motion[id].PosX != 0 || rec.motion[id].PosY != 0) {
            // If the track is picked up again it is placed afresh, so the jump across the gap adds
            // no distance. Steps and DistanceMm stay.
            rec.motion[id].PosX = 0;
            rec.motion[id].PosY = 0;
        }
    }
    rec.figures = ComputeLiveFigures(rec);

    // Live trails.
    const auto slot = static_cast<std::size_t>(rec.framesRead % kTrailRing);
    const auto previous = static_cast<std::size_t>((rec.framesRead - 1) % kTrailRing);
    for (const auto& row : rows) {
        auto& positions = rec.ring[static_cast<std::size_t>(row.Id)];
        const auto from = positions[previous];
        positions[slot] = {row.X, row.Y};
        // A pair of zeros means no earlier position, so a new track starts without a line.
        if (!first && canvas && (from.first != 0 || from.second != 0)) {
            canvas->line(from.first, from.second, row.X, row.Y, TrackColour(row.Id));
        }
    }
    return step;
}

} // namespace nd::tracking
