#include "tracking/tracker.h"

#include <cmath>
#include <optional>

#include "util/numbers.h"

namespace nd::tracking {

namespace {

constexpr int kNoMinimum = 9999;
constexpr int kNone = -1;

// The running minimum of the matching rule: a candidate replaces the best one only when
// it is closer than the best distance rounded to an integer (halves to even).
// Squared distances are compared against the squared rounded minimum, which is exact for
// integer coordinates; the root is taken only when the best changes.
struct RunningMinimum {
    long long m = kNoMinimum;
    int best = kNone;
    void offer(int who, long long dx, long long dy) {
        const long long d2 = dx * dx + dy * dy;
        if (d2 < m * m) {
            best = who;
            m = static_cast<long long>(util::RoundHalfEven(std::sqrt(static_cast<double>(d2))));
        }
    }
};

Track FromDetection(const DetectionRecord& d) {
    Track t;
    t.LastX = d.X;
    t.LastY = d.Y;
    t.LastSize = d.Size;
    t.LastLengthX = d.LengthX;
    t.LastLengthY = d.LengthY;
    t.LastShape = d.Shape;
    t.Lost = 0;
    return t;
}

void CopyDetection(Track& t, const DetectionRecord& d) {
    const auto history = std::make_pair(t.HistoryX, t.HistoryY);
    t = FromDetection(d);
    t.HistoryX = history.first;
    t.HistoryY = history.second;
}

void WriteRows(const TrackTable& table, long frame, std::vector<TrailRow>& rows) {
    for (int id = 0; id < table.count(); ++id) {
        const Track& t = table.tracks[static_cast<std::size_t>(id)];
        if (t.Lost < kLostLimit && t.LastX > 0) {
            rows.push_back(TrailRow{frame, id, t.LastX, t.LastY, t.Lost, t.LastSize, t.LastLengthX,
                                    t.LastLengthY, t.LastShape});
        }
    }
}

bool AddTrack(TrackTable& table, const DetectionRecord& d) {
    if (table.count() > kMaxTrackId) {
        return false;
    }
    table.tracks.push_back(FromDetection(d));
    return true;
}

} // namespace

std::string FormatTrailRow(const TrailRow& r) {
    std::string s;
    s.reserve(48);
    const auto add = [&s](long long v, bool last = false) {
        s += std::to_string(v);
        if (!last) {
            s += ';';
        }
    };
    add(r.Frame);
    add(r.Id);
    add(r.X);
    add(r.Y);
    add(r.LostCount);
    add(r.Pix);
    add(r.XSize);
    add(r.YSize);
    add(r.Shape, true);
    return s;
}

void AppendTrailRows(std::string& text, const std::vector<TrailRow>& rows) {
    for (const auto& r : rows) {
        text += FormatTrailRow(r);
        text += "\r\n";
    }
}

double PredictPosition(const std::array<int, 4>& history, int gap) {
    double st = 0, sy = 0, sty = 0, stt = 0;
    for (int k = 0; k < 4; ++k) {
        const double t = k + 1;
        const double y = history[static_cast<std::size_t>(k)];
        st += t;
        sy += y;
        sty += t * y;
        stt += t * t;
    }
    const double denominator = 4 * stt - st * st;
    if (denominator == 0) {
        return history[3];
    }
    const double slope = (4 * sty - st * sy) / denominator;
    const double intercept = (sy - st * slope) / 4;
    const double value = intercept + slope * (4 + gap);
    return std::isfinite(value) ? value : history[3];
}

FrameOutcome StartTracks(TrackTable& table, const std::vector<DetectionRecord>& detections,
                         long frame, std::vector<TrailRow>& rows) {
    FrameOutcome outcome;
    table.clear();
    for (const auto& d : detections) {
        if (AddTrack(table, d)) {
            ++outcome.newTracks;
        } else {
            ++outcome.droppedForIdLimit;
        }
    }
    WriteRows(table, frame, rows);
    return outcome;
}

FrameOutcome MatchFrame(TrackTable& table, const std::vector<DetectionRecord>& detections,
                        long frame, double maxTravel, const PredictionFilter& filter,
                        std::vector<TrailRow>& rows) {
    FrameOutcome outcome;
    const int before = table.count();
    outcome.tracksBefore = before;
    const int c = static_cast<int>(detections.size());

    // 1-2. Nearest detection of every live track, then the prediction filter.
    std::vector<int> candidate(static_cast<std::size_t>(before), kNone);
    std::vector<int> claimCount(static_cast<std::size_t>(c), 0);
    std::vector<int> firstClaimant(static_cast<std::size_t>(c), kNone);
    for (int id = 0; id < before; ++id) {
        const Track& t = table.tracks[static_cast<std::size_t>(id)];
        if (t.Lost >= kLostLimit) {
            continue;
        }
        RunningMinimum nearest;
        for (int d = 0; d < c; ++d) {
            const auto& det = detections[static_cast<std::size_t>(d)];
            nearest.offer(d, det.X - t.LastX, det.Y - t.LastY);
        }
        if (nearest.best == kNone || !(static_cast<double>(nearest.m) < maxTravel)) {
            continue;
        }
        if (filter.enabled && t.HistoryX[0] > 0) {
            const auto& det = detections[static_cast<std::size_t>(nearest.best)];
            const double px = PredictPosition(t.HistoryX, filter.frameGap);
            const double py = PredictPosition(t.HistoryY, filter.frameGap);
            const double dist =
                std::sqrt((det.X - px) * (det.X - px) + (det.Y - py) * (det.Y - py));
            if (dist >= maxTravel / 2) {
                continue;
            }
        }
        candidate[static_cast<std::size_t>(id)] = nearest.best;
        auto& count = claimCount[static_cast<std::size_t>(nearest.best)];
        if (count++ == 0) {
            firstClaimant[static_cast<std::size_t>(nearest.best)] = id;
        }
    }

    // 3. A detection claimed by several tracks goes to the nearest claimant.
    for (int d = 0; d < c; ++d) {
        if (claimCount[static_cast<std::size_t>(d)] < 2) {
            continue;
        }
        const auto& det = detections[static_cast<std::size_t>(d)];
        RunningMinimum nearest;
        for (int id = firstClaimant[static_cast<std::size_t>(d)]; id < before; ++id) {
            if (candidate[static_cast<std::size_t>(id)] == d) {
                const Track& t = table.tracks[static_cast<std::size_t>(id)];
                nearest.offer(id, det.X - t.LastX, det.Y - t.LastY);
            }
        }
        for (int id = firstClaimant[static_cast<std::size_t>(d)]; id < before; ++id) {
            if (candidate[static_cast<std::size_t>(id)] == d && id != nearest.best) {
                candidate[static_cast<std::size_t>(id)] = kNone;
            }
        }
    }

    // 4. Unclaimed detections start new tracks, in detection order.
    for (int d = 0; d < c; ++d) {
        if (claimCount[static_cast<std::size_t>(d)] == 0) {
            if (AddTrack(table, detections[static_cast<std::size_t>(d)])) {
                ++outcome.newTracks;
            } else {
                ++outcome.droppedForIdLimit;
            }
        }
    }

    // 5. Update the tracks that existed before this frame.
    for (int id = 0; id < before; ++id) {
        Track& t = table.tracks[static_cast<std::size_t>(id)];
        if (t.Lost >= kLostLimit) {
            continue;
        }
        t.Lost += 1;
        const int d = candidate[static_cast<std::size_t>(id)];
        if (d != kNone) {
            outcome.matched.push_back(id);
            outcome.previousPositions.emplace_back(t.LastX, t.LastY);
            CopyDetection(t, detections[static_cast<std::size_t>(d)]);
        }
    }
    outcome.matchedExisting = static_cast<int>(outcome.matched.size());

    // 6. Write.
    WriteRows(table, frame, rows);
    return outcome;
}

void ShiftHistory(TrackTable& table, const std::vector<TrailRow>& frameRows) {
    for (const auto& row : frameRows) {
        Track& t = table.tracks[static_cast<std::size_t>(row.Id)];
        for (std::size_t k = 0; k < 3; ++k) {
            t.HistoryX[k] = t.HistoryX[k + 1];
            t.HistoryY[k] = t.HistoryY[k + 1];
        }
        t.HistoryX[3] = row.X;
        t.HistoryY[3] = row.Y;
    }
}

Colour TrackColour(int id) {
    static constexpr std::array<Colour, 16> kPalette{{{0, 0, 0},
                                                      {255, 0, 0},
                                                      {0, 255, 255},
                                                      {255, 255, 0},
                                                      {192, 64, 128},
                                                      {255, 0, 255},
                                                      {0, 192, 64},
                                                      {192, 64, 0},
                                                      {128, 0, 0},
                                                      {0, 128, 0},
                                                      {0, 0, 128},
                                                      {128, 128, 0},
                                                      {0, 128, 128},
                                                      {128, 0, 128},
                                                      {128, 192, 0},
                                                      {0, 128, 192}}};
    const int index = ((id % 16) + 16) % 16;
    return kPalette[static_cast<std::size_t>(index)];
}

} // namespace nd::tracking
