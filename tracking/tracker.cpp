/*
 * Links detections to tracks frame by frame and formats the resulting rows. StartTracks fills an
 * empty table; MatchFrame then lets each live track claim its nearest detection through a
 * DetectionGrid, settles rival claims, opens tracks for unclaimed detections and ages or moves the
 * older ones. A track's ID is its index in the table, so entries must not be removed or reordered
 * while a recording is processed. ShiftHistory has to be called with the rows of each frame,
 * because PredictPosition works from the history it stores. The order in which candidates are
 * offered affects the result, so detection order and ID order are preserved throughout.
 */
#include "tracking/tracker.h"

#include <algorithm>
#include <charconv>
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
    // Starting at 9999 also caps the search: a candidate at that distance or farther is not
    // accepted.
    long long m = kNoMinimum;
    int best = kNone;
    void offer(int who, long long dx, long long dy) {
        const long long d2 = dx * dx + dy * dy;
        // Rounding makes the outcome depend on order. After d2 = 30 (5.48, kept as 5) a closer
        // candidate with 26 is refused, because 26 is not below 25. After d2 = 31 (5.57, kept as
        // 6) a farther one with 34 is accepted, because 34 is below 36. Replacing this with a true
        // minimum would change the tracks.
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

// FromDetection returns a fresh track with an empty history, so the history is saved and put back
// around the assignment. The assignment also resets Lost to 0, which is what ends a run of missed
// frames.
void CopyDetection(Track& t, const DetectionRecord& d) {
    const auto history = std::make_pair(t.HistoryX, t.HistoryY);
    t = FromDetection(d);
    t.HistoryX = history.first;
    t.HistoryY = history.second;
}

void WriteRows(const TrackTable& table, long frame, std::vector<TrailRow>& rows) {
    for (int id = 0; id < table.count(); ++id) {
        const Track& t = table.tracks[static_cast<std::size_t>(id)];
        // A track that is missing keeps its row with the last known position while Lost is 1 to 9.
        // A track whose X is 0 gets no row, and therefore no history entry either, yet it keeps
        // its ID.
        if (t.Lost < kLostLimit && t.LastX > 0) {
            rows.push_back(TrailRow{frame, id, t.LastX, t.LastY, t.Lost, t.LastSize, t.LastLengthX,
                                    t.LastLengthY, t.LastShape});
        }
    }
}

bool AddTrack(TrackTable& table, const DetectionRecord& d) {
    // The test is "greater than" because IDs start at 0: with 32000 tracks the next one still gets
    // ID 32000, and only a table of 32001 is full.
    if (table.count() > kMaxTrackId) {
        return false;
    }
    table.tracks.push_back(FromDetection(d));
    return true;
}

} // namespace

Nearest NearestDetection(const std::vector<DetectionRecord>& detections, int x, int y) {
    RunningMinimum nearest;
    for (std::size_t d = 0; d < detections.size(); ++d) {
        nearest.offer(static_cast<int>(d), detections[d].X - x, detections[d].Y - y);
    }
    return Nearest{nearest.best, static_cast<int>(nearest.m)};
}

// The grid keeps a reference to the detections, so the vector must outlive it and stay unchanged.
// Mode is chosen once here; each later search follows it.
DetectionGrid::DetectionGrid(const std::vector<DetectionRecord>& detections, double maxTravel)
    : detections_(detections) {
    // Written as a negation so that NaN ends up here as well.
    if (!(maxTravel > 0)) {
        mode_ = Mode::NoMatch; // a rounded distance is never below it
        return;
    }
    // An empty frame has no first detection to start the bounds from, and a limit close to the
    // 9999 start value would need cells as wide as the whole search range.
    if (maxTravel + 1 >= kNoMinimum || detections.empty()) {
        mode_ = Mode::FullScan;
        return;
    }
    // The extra 1 keeps everything outside the neighbouring cells beyond the limit even after
    // rounding: a limit of 28 gives cells of 29, and a detection 29 or more away rounds to at
    // least 29.
    cell_ = static_cast<int>(std::ceil(maxTravel)) + 1;
    int minX = detections[0].X, maxX = minX, minY = detections[0].Y, maxY = minY;
    for (const auto& d : detections) {
        minX = std::min(minX, d.X);
        maxX = std::max(maxX, d.X);
        minY = std::min(minY, d.Y);
        maxY = std::max(maxY, d.Y);
    }
    originX_ = minX / cell_;
    originY_ = minY / cell_;
    columns_ = maxX / cell_ - originX_ + 1;
    rows_ = maxY / cell_ - originY_ + 1;
    const long long cells = static_cast<long long>(columns_) * rows_;
    // Bounds memory by the number of detections: 100 of them allow up to 65936 cells.
    if (cells > 4 * static_cast<long long>(detections.size()) + 65536) {
        mode_ = Mode::FullScan; // a few detections spread far apart
        return;
    }
    mode_ = Mode::Grid;
    // Counting sort into cells; within a cell the detections keep their order.
    start_.assign(static_cast<std::size_t>(cells) + 1, 0);
    std::vector<int> cellOf(detections.size());
    for (std::size_t d = 0; d < detections.size(); ++d) {
        cellOf[d] =
            (detections[d].Y / cell_ - originY_) * columns_ + (detections[d].X / cell_ - originX_);
        // Counting one place further on lets the running sum turn counts into start positions:
        // cells holding 2, 0 and 3 detections give 0, 2, 2, 5.
        ++start_[static_cast<std::size_t>(cellOf[d]) + 1];
    }
    for (std::size_t k = 1; k < start_.size(); ++k) {
        start_[k] += start_[k - 1];
    }
    items_.resize(detections.size());
    // A copy serves as the write position of each cell, so start_ itself stays intact for the
    // searches.
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (std::size_t d = 0; d < detections.size(); ++d) {
        items_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cellOf[d])]++)] =
            static_cast<int>(d);
    }
}

Nearest DetectionGrid::nearest(int x, int y) const {
    if (mode_ == Mode::NoMatch) {
        return Nearest{};
    }
    if (mode_ == Mode::FullScan) {
        return NearestDetection(detections_, x, y);
    }
    // Only detections closer than one cell can decide a match: a farther one rounds to
    // at least the cell size, so it never beats a nearer one that follows it, never
    // replaces one before it, and alone it is beyond the travel limit. Among the nearby
    // detections the order of the file is kept.
    constexpr int kLocal = 64;
    int local[kLocal];
    std::vector<int> spill;
    int count = 0;
    const int cx = x / cell_ - originX_;
    const int cy = y / cell_ - originY_;
    // Clamping to the grid handles tracks outside the detections' bounds: they see only edge
    // cells, or none, and then the result is no detection.
    for (int j = std::max(cy - 1, 0); j <= std::min(cy + 1, rows_ - 1); ++j) {
        for (int i = std::max(cx - 1, 0); i <= std::min(cx + 1, columns_ - 1); ++i) {
            const auto cell = static_cast<std::size_t>(j * columns_ + i);
            for (int k = start_[cell]; k < start_[cell + 1]; ++k) {
                const int d = items_[static_cast<std::size_t>(k)];
                if (count < kLocal) {
                    local[count] = d;
                } else {
                    // The fixed array avoids an allocation in the usual case. The 65th detection
                    // moves the first 64 into the vector, which holds the complete list from then
                    // on.
                    if (spill.empty()) {
                        spill.assign(local, local + kLocal);
                    }
                    spill.push_back(d);
                }
                ++count;
            }
        }
    }
    int* begin = count > kLocal ? spill.data() : local;
    int* end = begin + count;
    // Cells are visited row by row, so the numbers arrive out of file order; sorting restores the
    // order that the running minimum depends on.
    std::sort(begin, end);
    RunningMinimum best;
    for (const int* d = begin; d != end; ++d) {
        const auto& det = detections_[static_cast<std::size_t>(*d)];
        best.offer(*d, det.X - x, det.Y - y);
    }
    return Nearest{best.best, static_cast<int>(best.m)};
}

namespace {

// Writes the row's nine fields joined by ";" into `out` (at least 9 * 21 bytes).
char* WriteRow(char* out, const TrailRow& r) {
    const long long fields[] = {r.Frame, r.Id,    r.X,     r.Y,    r.LostCount,
                                r.Pix,   r.XSize, r.YSize, r.Shape};
    // A 64-bit value takes at most 20 characters with its sign, and the separator makes 21 per
    // field, so to_chars cannot run out of room.
    char* const limit = out + 9 * 21;
    bool first = true;
    for (const long long v : fields) {
        if (!first) {
            *out++ = ';';
        }
        first = false;
        out = std::to_chars(out, limit, v).ptr;
    }
    return out;
}

} // namespace

std::string FormatTrailRow(const TrailRow& r) {
    char buffer[9 * 21];
    return std::string(buffer, WriteRow(buffer, r));
}

void AppendTrailRows(std::string& text, const std::vector<TrailRow>& rows) {
    // The two extra bytes hold the line ending.
    char buffer[9 * 21 + 2];
    for (const auto& r : rows) {
        char* end = WriteRow(buffer, r);
        *end++ = '\r';
        *end++ = '\n';
        text.append(buffer, end);
    }
}

// For times 1 to 4 the sums st and stt are 10 and 30, so the denominator is 20. A history of 10,
// 12, 14, 16 gives slope 2 and intercept 8; a gap of 1 predicts 18 and a gap of 3 predicts 22.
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
    // Fixed before new tracks are added: candidate has just this many entries, and a track born in
    // this frame must not be aged in step 5.
    const int before = table.count();
    outcome.tracksBefore = before;
    const int c = static_cast<int>(detections.size());

    // 1-2. Nearest detection of every live track, then the prediction filter.
    std::vector<int> candidate(static_cast<std::size_t>(before), kNone);
    std::vector<int> claimCount(static_cast<std::size_t>(c), 0);
    std::vector<std::pair<int, int>> claims; // (detection, track), tracks in ID order
    const DetectionGrid grid(detections, maxTravel);
    for (int id = 0; id < before; ++id) {
        const Track& t = table.tracks[static_cast<std::size_t>(id)];
        if (t.Lost >= kLostLimit) {
            continue;
        }
        const Nearest nearest = grid.nearest(t.LastX, t.LastY);
        // The kNone test is needed on its own, since a travel limit above 9999 would let the
        // "none" distance pass.
        if (nearest.detection == kNone || !(static_cast<double>(nearest.distance) < maxTravel)) {
            continue;
        }
        const auto& det = detections[static_cast<std::size_t>(nearest.detection)];
        // The oldest slot starts at 0 and is filled only by the fourth written row, and written
        // rows have X above 0. Younger tracks therefore skip the filter.
        if (filter.enabled && t.HistoryX[0] > 0) {
            const double px = PredictPosition(t.HistoryX, filter.frameGap);
            const double py = PredictPosition(t.HistoryY, filter.frameGap);
            const double dist =
                std::sqrt((det.X - px) * (det.X - px) + (det.Y - py) * (det.Y - py));
            // With a limit of 28 the detection must lie less than 14 from the prediction. A
            // refused track does not try its second nearest, and makes no claim, so the detection
            // may start a new track.
            if (dist >= maxTravel / 2) {
                continue;
            }
        }
        candidate[static_cast<std::size_t>(id)] = nearest.detection;
        ++claimCount[static_cast<std::size_t>(nearest.detection)];
        claims.emplace_back(nearest.detection, id);
    }

    // 3. A detection claimed by several tracks goes to the nearest claimant (the same
    // rounded running minimum, over the claimants in ID order).
    std::stable_sort(claims.begin(), claims.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < claims.size();) {
        const int d = claims[k].first;
        std::size_t end = k;
        while (end < claims.size() && claims[end].first == d) {
            ++end;
        }
        if (end - k >= 2) {
            const auto& det = detections[static_cast<std::size_t>(d)];
            RunningMinimum nearest;
            for (std::size_t j = k; j < end; ++j) {
                const Track& t = table.tracks[static_cast<std::size_t>(claims[j].second)];
                nearest.offer(claims[j].second, det.X - t.LastX, det.Y - t.LastY);
            }
            // Losers get no other detection and count as missing in this frame. claimCount is left
            // as it is, so the contested detection does not also start a new track.
            for (std::size_t j = k; j < end; ++j) {
                if (claims[j].second != nearest.best) {
                    candidate[static_cast<std::size_t>(claims[j].second)] = kNone;
                }
            }
        }
        k = end;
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
        // Aged first and reset by CopyDetection on a match. An unmatched track going from 9 to 10
        // is finished: it gets no row and is skipped from then on.
        t.Lost += 1;
        const int d = candidate[static_cast<std::size_t>(id)];
        if (d != kNone) {
            outcome.matched.push_back(id);
            // Must be read before CopyDetection overwrites the position.
            outcome.previousPositions.emplace_back(t.LastX, t.LastY);
            CopyDetection(t, detections[static_cast<std::size_t>(d)]);
        }
    }
    outcome.matchedExisting = static_cast<int>(outcome.matched.size());

    // 6. Write.
    WriteRows(table, frame, rows);
    return outcome;
}

// Rows of missing tracks count too and repeat the last position: 10, 12, 14, 16 becomes 12, 14,
// 16, 16, which flattens the predicted slope.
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
    // The second modulo keeps the index in range for negative IDs: -1 gives 15, and 17 gives 1.
    const int index = ((id % 16) + 16) % 16;
    return kPalette[static_cast<std::size_t>(index)];
}

} // namespace nd::tracking
