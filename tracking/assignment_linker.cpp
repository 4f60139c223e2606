#include "tracking/assignment_linker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "util/paths.h"
#include "util/pending_file.h"
#include "util/text_file.h"

namespace nd::tracking {

namespace {

// Share of a new step taken into the velocity; the rest is the earlier velocity. A worm's
// centroid sways with its body wave and jumps where bodies overlap, so a step says little
// on its own.
constexpr double kVelocityGain = 0.2;
// A prediction goes this share of the way the velocity points: worms turn, and a
// prediction that overshoots hands a turning animal's detection to its neighbour.
constexpr double kPredictShare = 0.7;
// Share of the gap between prediction and detection by which the place the animal is
// taken to be moves. Where bodies touch, the detector cuts them apart at random and both
// centroids land between the animals; an animal that stays put must keep its place
// through such a frame instead of jumping to the cut.
constexpr double kPositionGain = 0.7;
// The spread (squared pixels) of a still animal's centroid from frame to frame. A track's
// distances count less the further it is predicted to move, in units of this: a moving
// animal's next place is less certain than a still one's, so a dead or paralysed animal
// keeps its detection when a crawling one passes close by.
constexpr double kStillJitter2 = 9;
// Each frame a track is predicted further without a detection its velocity counts this
// much less: an animal that vanished has more likely stopped or turned than kept going.
constexpr double kCoastDamping = 0.5;
// A blob at least this many times the size of an animal alone may hold two, and an
// animal is taken to lie on a blob within this margin of its box.
constexpr double kMergedSize = 1.3;
constexpr double kBlobMarginPx = 2;
// A hidden track may stay hidden this many frames in all before it is given up.
constexpr int kHiddenLimit = 3 * kLostLimit;

struct Point {
    double x = 0, y = 0;
};

// Whether a blob of `blobSize` pixels with a box of `lengthX` by `lengthY`, centred `dx`,
// `dy` from where an animal of `aloneSize` pixels is taken to be, may hold that animal
// merged with another: it is larger than the animal alone and the place lies on it.
bool MayHideAnimal(double dx, double dy, double blobSize, double lengthX, double lengthY,
                   double aloneSize) {
    return blobSize >= kMergedSize * aloneSize && std::abs(dx) <= 0.5 * lengthX + kBlobMarginPx &&
           std::abs(dy) <= 0.5 * lengthY + kBlobMarginPx;
}

double Squared(double dx, double dy) {
    return dx * dx + dy * dy;
}

// Sum of damping^i for i < frames: how many frames of velocity a prediction adds.
double CoastFrames(long frames) {
    double sum = 0, weight = 1;
    for (long i = 0; i < frames && i < 64; ++i) {
        sum += weight;
        weight *= kCoastDamping;
    }
    return sum;
}

class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n) {
        std::iota(parent_.begin(), parent_.end(), std::size_t{0});
    }
    std::size_t find(std::size_t a) {
        while (parent_[a] != a) {
            a = parent_[a] = parent_[parent_[a]];
        }
        return a;
    }
    void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

private:
    std::vector<std::size_t> parent_;
};

} // namespace

std::vector<int> MinCostAssignment(const std::vector<std::vector<double>>& cost,
                                   double unmatchedCost) {
    const std::size_t rows = cost.size();
    const std::size_t columns = rows ? cost[0].size() : 0;
    // Square problem: every row may take its own stand-in column and every column its own
    // stand-in row at unmatchedCost; stand-ins pair with each other for nothing. Entries
    // nobody may take cost more than every allowed choice together.
    const std::size_t n = rows + columns;
    double allowedSum = 2 * unmatchedCost * static_cast<double>(n) + 1;
    for (const auto& row : cost) {
        for (const double c : row) {
            allowedSum += std::max(c, 0.0);
        }
    }
    const double blocked = allowedSum * 4;
    const auto at = [&](std::size_t i, std::size_t j) -> double { // 0-based
        if (i < rows && j < columns) {
            return cost[i][j] < 0 ? blocked : cost[i][j];
        }
        if (i < rows) {
            return j - columns == i ? unmatchedCost : blocked;
        }
        if (j < columns) {
            return i - rows == j ? unmatchedCost : blocked;
        }
        return 0;
    };
    // Shortest augmenting paths with potentials (Hungarian method), 1-based with column 0
    // as the root of each search.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> u(n + 1, 0), v(n + 1, 0);
    std::vector<std::size_t> owner(n + 1, 0), way(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        owner[0] = i;
        std::size_t j0 = 0;
        std::vector<double> slack(n + 1, inf);
        std::vector<bool> used(n + 1, false);
        do {
            used[j0] = true;
            const std::size_t i0 = owner[j0];
            double delta = inf;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= n; ++j) {
                if (used[j]) {
                    continue;
                }
                const double reduced = at(i0 - 1, j - 1) - u[i0] - v[j];
                if (reduced < slack[j]) {
                    slack[j] = reduced;
                    way[j] = j0;
                }
                if (slack[j] < delta) {
                    delta = slack[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[owner[j]] += delta;
                    v[j] -= delta;
                } else {
                    slack[j] -= delta;
                }
            }
            j0 = j1;
        } while (owner[j0] != 0);
        do {
            const std::size_t j1 = way[j0];
            owner[j0] = owner[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> chosen(rows, -1);
    for (std::size_t j = 1; j <= columns; ++j) {
        const std::size_t i = owner[j];
        if (i >= 1 && i <= rows && cost[i - 1][j - 1] >= 0) {
            chosen[i - 1] = static_cast<int>(j - 1);
        }
    }
    return chosen;
}

bool AssignmentLinker::LinkTrack::alive() const {
    return lost - hidden < kLostLimit && hidden < kHiddenLimit;
}

void AssignmentLinker::startTrack(const DetectionRecord& d, long frame) {
    if (tracks_.size() > static_cast<std::size_t>(kMaxTrackId)) {
        return; // no free ID: the detection stays unlinked, as with the other trackers
    }
    LinkTrack t;
    t.seen = d;
    t.anchorX = d.X;
    t.anchorY = d.Y;
    t.anchorFrame = frame;
    tracks_.push_back(t);
}

void AssignmentLinker::link(long frame, const std::vector<DetectionRecord>& detections,
                            std::vector<TrailRow>& rows) {
    if (!started_) {
        started_ = true;
        for (const auto& d : detections) {
            startTrack(d, frame);
        }
    } else {
        std::vector<std::size_t> active;
        for (std::size_t id = 0; id < tracks_.size(); ++id) {
            if (tracks_[id].alive()) {
                active.push_back(id);
            }
        }
        // Where each live track is expected in this frame; a prediction never leaves the
        // track's reach.
        std::vector<Point> predicted(active.size());
        std::vector<double> spread(active.size(), 1);
        for (std::size_t a = 0; a < active.size(); ++a) {
            const LinkTrack& t = tracks_[active[a]];
            const double k = CoastFrames(frame - t.anchorFrame);
            double dx = kPredictShare * t.vx * k, dy = kPredictShare * t.vy * k;
            const double reach = std::sqrt(Squared(dx, dy));
            if (reach > maxTravel_) {
                dx *= maxTravel_ / reach;
                dy *= maxTravel_ / reach;
            }
            predicted[a] = Point{t.anchorX + dx, t.anchorY + dy};
            spread[a] = 1 + Squared(dx, dy) / kStillJitter2;
        }

        // A track may take a detection within the travel limit of where the animal was
        // last known to be. Tracks and detections joined by such pairs form groups that
        // are assigned on their own.
        struct Pair {
            std::size_t track, detection;
            double cost;
        };
        std::vector<Pair> pairs;
        const std::size_t nd = detections.size();
        DisjointSets groups(active.size() + nd);
        const double reach2 = maxTravel_ * maxTravel_;
        for (std::size_t a = 0; a < active.size(); ++a) {
            const LinkTrack& t = tracks_[active[a]];
            for (std::size_t d = 0; d < nd; ++d) {
                const double dx = detections[d].X - t.seen.X, dy = detections[d].Y - t.seen.Y;
                if (Squared(dx, dy) < reach2) {
                    const double d2 =
                        Squared(detections[d].X - predicted[a].x, detections[d].Y - predicted[a].y);
                    pairs.push_back(Pair{a, d, d2 / spread[a]});
                    groups.join(a, active.size() + d);
                }
            }
        }
        std::vector<int> detectionOf(active.size(), -1);
        std::vector<int> trackOf(nd, -1);
        // The costs are below (2 * travel)^2, so any allowed pair beats leaving both alone.
        const double unmatched = 4 * reach2;
        std::vector<std::vector<std::size_t>> pairsOfGroup(active.size() + nd);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            pairsOfGroup[groups.find(pairs[p].track)].push_back(p);
        }
        for (const auto& members : pairsOfGroup) {
            if (members.empty()) {
                continue;
            }
            std::vector<std::size_t> rowTracks, columnDetections;
            for (const std::size_t p : members) {
                rowTracks.push_back(pairs[p].track);
                columnDetections.push_back(pairs[p].detection);
            }
            for (auto* list : {&rowTracks, &columnDetections}) {
                std::sort(list->begin(), list->end());
                list->erase(std::unique(list->begin(), list->end()), list->end());
            }
            const auto indexIn = [](const std::vector<std::size_t>& list, std::size_t value) {
                return static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), value) -
                                                list.begin());
            };
            std::vector<std::vector<double>> cost(
                rowTracks.size(), std::vector<double>(columnDetections.size(), kForbidden));
            for (const std::size_t p : members) {
                cost[indexIn(rowTracks, pairs[p].track)]
                    [indexIn(columnDetections, pairs[p].detection)] = pairs[p].cost;
            }
            const auto chosen = MinCostAssignment(cost, unmatched);
            for (std::size_t r = 0; r < rowTracks.size(); ++r) {
                if (chosen[r] >= 0) {
                    const std::size_t d = columnDetections[static_cast<std::size_t>(chosen[r])];
                    detectionOf[rowTracks[r]] = static_cast<int>(d);
                    trackOf[d] = static_cast<int>(rowTracks[r]);
                }
            }
        }

        for (std::size_t a = 0; a < active.size(); ++a) {
            LinkTrack& t = tracks_[active[a]];
            const int d = detectionOf[a];
            if (d >= 0) {
                const auto& det = detections[static_cast<std::size_t>(d)];
                const double k = static_cast<double>(std::max(1L, frame - t.anchorFrame));
                const double stepX = (det.X - t.anchorX) / k, stepY = (det.Y - t.anchorY) / k;
                const bool fresh = t.matches == 0 && t.hidden == 0;
                t.vx = fresh ? stepX : kVelocityGain * stepX + (1 - kVelocityGain) * t.vx;
                t.vy = fresh ? stepY : kVelocityGain * stepY + (1 - kVelocityGain) * t.vy;
                t.seen = det;
                const double gain = fresh ? 1.0 : kPositionGain;
                t.anchorX = predicted[a].x + gain * (det.X - predicted[a].x);
                t.anchorY = predicted[a].y + gain * (det.Y - predicted[a].y);
                t.anchorFrame = frame;
                t.lost = 0;
                t.hidden = 0;
                ++t.matches;
                continue;
            }
            ++t.lost;
            // Hidden in a blob another track took: two animals merged, so the blob is
            // larger than this animal alone and the place it was expected lies on the
            // blob. The track stays alive and keeps coasting from where it was expected,
            // not from the blob's centre: when the blob parts, each track then lies
            // nearer its own animal than if both had been put at the centre.
            int blob = -1;
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < nd; ++k) {
                const auto& det = detections[k];
                if (trackOf[k] < 0) {
                    continue;
                }
                const double dx = det.X - predicted[a].x, dy = det.Y - predicted[a].y;
                const bool onBlob =
                    MayHideAnimal(dx, dy, det.Size, det.LengthX, det.LengthY, t.seen.Size);
                const double ax = det.X - t.anchorX, ay = det.Y - t.anchorY;
                if (onBlob && Squared(ax, ay) < reach2 && Squared(dx, dy) < best) {
                    best = Squared(dx, dy);
                    blob = static_cast<int>(k);
                }
            }
            if (blob >= 0) {
                t.anchorX = predicted[a].x;
                t.anchorY = predicted[a].y;
                t.anchorFrame = frame;
                t.vx *= kCoastDamping;
                t.vy *= kCoastDamping;
                ++t.hidden;
            }
        }

        for (std::size_t d = 0; d < nd; ++d) {
            if (trackOf[d] < 0) {
                startTrack(detections[d], frame);
            }
        }
    }

    for (std::size_t id = 0; id < tracks_.size(); ++id) {
        const LinkTrack& t = tracks_[id];
        if (t.alive() && t.lost < kLostLimit && t.seen.X > 0) {
            rows.push_back(TrailRow{frame, static_cast<int>(id), t.seen.X, t.seen.Y, t.lost,
                                    t.seen.Size, t.seen.LengthX, t.seen.LengthY, t.seen.Shape});
        }
    }
}

namespace {

// Two tracks closer than this (pixels) are in an encounter: their bodies touch or lie
// across each other, and the detector's centroids there say little about who is who. A
// track not seen whose last place lies on the other's blob, grown to hold two animals, is
// hidden in it and in the encounter too.
constexpr double kEncounterPx = 10;
// Two tracks that part for no more than this many frames before they meet again are in
// one encounter: what either does in so short a parting is no evidence of who is who.
constexpr int kRejoinFrames = 3;
// Detections a track's motion on either side of an encounter is taken from.
constexpr int kMotionFrames = 4;
// Detections a track's body size on either side of an encounter is taken from, counting
// only those with no other track nearer than kAlonePx: an animal's blob keeps its size
// within a few per cent while it is alone, and animals differ by much more, but a blob
// touching another is the two bodies' sum or a part of one.
constexpr int kSizeFrames = 8;
constexpr double kAlonePx = 14;
// Detections nearest the encounter a body axis is taken from: the axis turns with the
// animal, so only the last ones before and the first ones after say how it lay there.
constexpr int kAxisFrames = 3;
// A track stepping less than this (pixels per frame) on average is still: its body axis
// no longer follows its motion.
constexpr double kStillStepPx = 1.0;
// The most tracks an encounter is decided for at once, by trying every assignment of the
// tracks that leave to those that entered (5! = 120). A larger pile-up is a chain of
// animals meeting across a crowded plate rather than one knot, and is decided pair by pair.
constexpr std::size_t kMaxJointTracks = 5;

// The evidence that decides who is who after an encounter, weighed in one place. Each
// assignment of the tracks that leave to the tracks that entered scores, against the
// linker's own, the log of how much better the motions before continue the motions after
// (summed squared misfits of both extrapolations), plus how much better each body
// measure matches across the encounter, in units of that measure's spread. The best
// assignment is taken when it beats the linker's by more than `decide`.
//
// Weighed against the simulator's truth over some 470 encounters on eight recordings of
// its crawling and crowded plates, each encounter's evidence logged once and every
// weighting tried on it.
struct EvidenceWeights {
    // A body's pixel count keeps within a couple of per cent while the animal is alone and
    // animals differ by up to a third, so a 2 % better size match counts as much as an
    // e-fold better motion fit. Where the linker had exchanged two animals, the sizes
    // favoured the right pairing in 84 of 97 encounters, the motions in 43.
    double sizeSpread = 0.02;
    // The diagonal of the blob's box: it follows the body's length but shrinks as the body
    // bends, so its median over the alone frames is taken. It comes from the outline, not
    // the pixel count, and is a second look at the size that the count's noise does not
    // share: right in 80 of the 97 exchanged encounters. With it and the lower `decide`
    // below, 431 of 467 encounters were decided right, against 422 on the pixel count
    // alone.
    double lengthSpread = 0.05;
    // The body's major axis, from the blob's occupancy grid. A crawling animal's axis lies
    // along its motion (within 15 degrees in nine detections of ten), so across an
    // encounter it repeats the motion evidence and misleads exactly where that does: for
    // crawling animals it picked the right pairing in 48 % of the encounters, no better
    // than chance, and it counts only where both sides are still (kStillStepPx), whose
    // axis no motion shows. Measured as 1 - cos of twice the angle (0 for the same axis, 2
    // for a right angle): a still animal's axis wobbles little, so a right angle counts as
    // an e-fold better motion fit. The simulator's plates have too few still animals in
    // encounters for this to change any of their figures.
    double axisWeight = 0.5;
    // The linker's own assignment stands unless another is favoured by this much: with the
    // box length in the evidence, half an e-fold made the fewest wrong decisions.
    double decide = 0.5;
};
constexpr EvidenceWeights kEvidence{};

// The major axis of a detection's body (radians, modulo pi, 0 along x) from the second
// moments of its box's 4 x 4 occupancy grid, scaled to the box; false where the grid is
// not known or shows no clear axis (a curled or round body).
bool BodyAxis(const TrailRow& r, double& angle) {
    const auto code = static_cast<std::uint32_t>(r.Shape);
    if (code == 0 || r.XSize <= 0 || r.YSize <= 0) {
        return false;
    }
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int cell = 0; cell < 16; ++cell) {
        if (!(code & (1u << (15 - cell)))) {
            continue;
        }
        const double x = (cell % 4 + 0.5) * r.XSize / 4, y = (cell / 4 + 0.5) * r.YSize / 4;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    if (n < 2) {
        return false;
    }
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    // Elongation: the axes' variances must differ by half their sum at least.
    const double spread = std::hypot(cxx - cyy, 2 * cxy);
    if (!(spread > 0.5 * (cxx + cyy))) {
        return false;
    }
    angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    return true;
}

} // namespace

void RepairSwapsAtEncounters(std::vector<std::vector<TrailRow>>& rowsOfFrame, double maxTravel) {
    const int frames = static_cast<int>(rowsOfFrame.size());
    int ids = 0;
    for (const auto& rows : rowsOfFrame) {
        for (const auto& r : rows) {
            ids = std::max(ids, r.Id + 1);
        }
    }
    // label[f][id]: the row of track `id` in frame f (-1: none), and idOfRow[f][r] the
    // other way round, both kept up to date as tails are exchanged; the rows' Id fields
    // are set from them at the end.
    std::vector<std::vector<int>> label(static_cast<std::size_t>(frames),
                                        std::vector<int>(static_cast<std::size_t>(ids), -1));
    const auto rowOf = [&](int f, int id) -> const TrailRow* {
        const int r = label[static_cast<std::size_t>(f)][static_cast<std::size_t>(id)];
        return r < 0 ? nullptr
                     : &rowsOfFrame[static_cast<std::size_t>(f)][static_cast<std::size_t>(r)];
    };
    const auto seenAt = [&](int f, int id) {
        const TrailRow* r = rowOf(f, id);
        return r && r->LostCount == 0;
    };
    std::vector<std::vector<int>> idOfRow(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        const auto& rows = rowsOfFrame[static_cast<std::size_t>(f)];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            label[static_cast<std::size_t>(f)][static_cast<std::size_t>(rows[r].Id)] =
                static_cast<int>(r);
            idOfRow[static_cast<std::size_t>(f)].push_back(rows[r].Id);
        }
    }

    // A track at one side of an encounter: its detection nearest frame `from` going in
    // direction `step` (-1: before the encounter, +1: after it), and its velocity (pixels
    // per frame) over up to kMotionFrames more of its detections further that way but
    // short of frame `until`, and its body: the median pixel count and box diagonal of up
    // to kSizeFrames detections that way where no other track was near, and the major
    // axis of the kAxisFrames of them nearest the encounter.
    struct Motion {
        bool known = false;
        int frame = 0;
        double x = 0, y = 0, vx = 0, vy = 0;
        double size = 0;        // median pixel count, 0: not known
        double length = 0;      // median diagonal of the blob's box, 0: not known
        bool axisKnown = false; // the body's major axis, radians modulo pi
        double axis = 0;
    };
    const auto motionOf = [&](int id, int from, int step, int until) {
        Motion m;
        int first = -1, last = -1, n = 0;
        for (int f = from; f >= 0 && f < frames && f != until && n < kMotionFrames + 1; f += step) {
            if (seenAt(f, id)) {
                if (first < 0) {
                    first = f;
                }
                last = f;
                ++n;
            }
        }
        if (first < 0) {
            return m;
        }
        const TrailRow* a = rowOf(first, id);
        const TrailRow* b = rowOf(last, id);
        m.known = true;
        m.frame = first;
        m.x = a->X;
        m.y = a->Y;
        if (last != first) {
            m.vx = double(a->X - b->X) / (first - last);
            m.vy = double(a->Y - b->Y) / (first - last);
        }
        std::vector<int> sizes;
        std::vector<double> lengths;
        double axisX = 0, axisY = 0; // sum of the doubled axis angles as unit vectors
        int axes = 0;
        for (int f = from; f >= 0 && f < frames && static_cast<int>(sizes.size()) < kSizeFrames;
             f += step) {
            if (!seenAt(f, id)) {
                continue;
            }
            const TrailRow* r = rowOf(f, id);
            const auto& others = rowsOfFrame[static_cast<std::size_t>(f)];
            if (std::none_of(others.begin(), others.end(), [&](const TrailRow& o) {
                    return &o != r && Squared(o.X - r->X, o.Y - r->Y) < kAlonePx * kAlonePx;
                })) {
                sizes.push_back(r->Pix);
                lengths.push_back(std::hypot(double(r->XSize), double(r->YSize)));
                double angle = 0;
                if (axes < kAxisFrames && BodyAxis(*r, angle)) {
                    axisX += std::cos(2 * angle);
                    axisY += std::sin(2 * angle);
                    ++axes;
                }
            }
        }
        if (!sizes.empty()) {
            std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
            m.size = sizes[sizes.size() / 2];
        }
        if (!lengths.empty()) {
            std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
            m.length = lengths[lengths.size() / 2];
        }
        if (axes > 0) {
            m.axisKnown = true;
            m.axis = 0.5 * std::atan2(axisY, axisX);
        }
        return m;
    };
    // Whether track `from`'s last detection before frame k lies within the travel limit
    // of track `to`'s detection in frame k: the exchanged paths keep the linker's rule
    // that a track takes only a detection within reach of its previous one.
    const auto withinTravel = [&](int from, int to, int k) {
        for (int f = k - 1; f >= 0; --f) {
            if (seenAt(f, from)) {
                const TrailRow* p = rowOf(f, from);
                const TrailRow* n = rowOf(k, to);
                return Squared(n->X - p->X, n->Y - p->Y) < maxTravel * maxTravel;
            }
        }
        return true;
    };
    // How badly the motion before an encounter and the motion after it disagree when they
    // are the same animal: each extrapolated across the gap to the other's end.
    const auto misfit = [](const Motion& before, const Motion& after) {
        const double gap = after.frame - before.frame;
        const double fx = before.x + before.vx * gap - after.x,
                     fy = before.y + before.vy * gap - after.y;
        const double bx = after.x - after.vx * gap - before.x,
                     by = after.y - after.vy * gap - before.y;
        return fx * fx + fy * fy + bx * bx + by * by;
    };

    // Whether `lost`, a track not seen, was last seen on `blob`'s detection and that blob
    // may hold two animals: the two are merged, as the linker takes a hidden track to be.
    const auto hiddenIn = [](const TrailRow* lost, const TrailRow* blob) {
        return lost->LostCount > 0 && blob->LostCount == 0 &&
               MayHideAnimal(blob->X - lost->X, blob->Y - lost->Y, blob->Pix, blob->XSize,
                             blob->YSize, lost->Pix);
    };
    const auto together = [&](int g, int a, int b) {
        const TrailRow* p = rowOf(g, a);
        const TrailRow* q = rowOf(g, b);
        return p && q &&
               (Squared(p->X - q->X, p->Y - q->Y) < kEncounterPx * kEncounterPx || hiddenIn(p, q) ||
                hiddenIn(q, p));
    };
    // The tracks of one encounter, the frame each joined it, and its last frame.
    struct Encounter {
        std::vector<int> ids;
        std::vector<int> joined;
        int end = 0;
    };
    const auto isMember = [](const Encounter& e, int id) {
        return std::find(e.ids.begin(), e.ids.end(), id) != e.ids.end();
    };
    // Whether track `id` is there in frame g: written, or hidden in another's blob for
    // longer than a lost track is written and written again when the blob parts.
    const auto there = [&](int g, int id) {
        if (rowOf(g, id)) {
            return true;
        }
        bool earlier = false, later = false;
        for (int h = std::max(0, g - kHiddenLimit); h < g && !earlier; ++h) {
            earlier = rowOf(h, id) != nullptr;
        }
        for (int h = g + 1; h < frames && h <= g + kHiddenLimit && earlier && !later; ++h) {
            later = rowOf(h, id) != nullptr;
        }
        return earlier && later;
    };
    // Tracks a and b come together in frame f after being apart in the frame before. The
    // encounter lasts while they are together, part for no more than kRejoinFrames, or
    // one of them is not seen: its motion and size after it are taken where both are
    // seen again.
    const auto pairEncounter = [&](int f, int a, int b) {
        Encounter e{{a, b}, {f, f}, f};
        for (int g = f + 1; g < frames && g <= e.end + kRejoinFrames; ++g) {
            if (together(g, a, b) ||
                (there(g, a) && there(g, b) && !(seenAt(g, a) && seenAt(g, b)))) {
                e.end = g;
            }
        }
        return e;
    };
    // The same, where every track that comes together with one already in the encounter
    // joins it: three or four animals crawling into one knot are one encounter, and who
    // is who after it is one question, not a sequence of pairwise ones.
    const auto pileUp = [&](int f, int a, int b) {
        Encounter e{{a, b}, {f, f}, f};
        for (int g = f; g < frames && g <= e.end + kRejoinFrames; ++g) {
            bool on = false;
            for (std::size_t m = 0; m < e.ids.size() && e.ids.size() <= kMaxJointTracks; ++m) {
                const int id = e.ids[m];
                if (!there(g, id)) {
                    continue;
                }
                on = on || (g > f && !seenAt(g, id));
                for (const int other : idOfRow[static_cast<std::size_t>(g)]) {
                    if (other == id || !together(g, id, other)) {
                        continue;
                    }
                    on = true;
                    if (!isMember(e, other)) {
                        e.ids.push_back(other);
                        e.joined.push_back(g);
                    }
                }
            }
            if (on) {
                e.end = g;
            }
        }
        return e;
    };

    // Decides an encounter: of all assignments of the tracks that leave it to the tracks
    // that entered it, the one the evidence favours most, and where that is not the
    // linker's own by a clear margin, exchanges the tails of the tracks it moves from the
    // frame where the exchanged paths make the smallest steps.
    const auto decide = [&](const Encounter& e) {
        if (e.end + 1 >= frames) {
            return; // they have not parted yet
        }
        std::vector<int> members;
        std::vector<Motion> before, after;
        int start = frames;
        for (std::size_t m = 0; m < e.ids.size(); ++m) {
            const Motion b = motionOf(e.ids[m], e.joined[m] - 1, -1, -1);
            const Motion a = motionOf(e.ids[m], e.end + 1, 1, frames);
            if (b.known && a.known) {
                members.push_back(e.ids[m]);
                before.push_back(b);
                after.push_back(a);
                start = std::min(start, e.joined[m]);
            }
        }
        const std::size_t k = members.size();
        if (k < 2) {
            return;
        }
        const auto anyTogether = [&](int g) {
            for (std::size_t i = 0; i < k; ++i) {
                for (std::size_t j = i + 1; j < k; ++j) {
                    if (together(g, members[i], members[j])) {
                        return true;
                    }
                }
            }
            return false;
        };
        const auto allSeen = [&](int g) {
            return std::all_of(members.begin(), members.end(),
                               [&](int id) { return seenAt(g, id); });
        };
        // Squared misfits of every entering track's motion with every leaving one's.
        using Table = std::vector<std::vector<double>>;
        const auto misfits = [&](const std::vector<Motion>& later) {
            Table t(k, std::vector<double>(k));
            for (std::size_t i = 0; i < k; ++i) {
                for (std::size_t j = 0; j < k; ++j) {
                    t[i][j] = misfit(before[i], later[j]);
                }
            }
            return t;
        };
        const Table motionLong = misfits(after);
        // Where they parted and met again, their motions are looked at twice: in the first
        // parting, where all are seen apart soon after they met, and after it all. Animals
        // turn, which misleads the long look across the whole encounter; the linker may have
        // exchanged their numbers at the later meeting, which misleads the short one. The
        // two looks count half each.
        Table motionShort;
        int parted = start + 1;
        while (parted <= e.end && (anyTogether(parted) || !allSeen(parted))) {
            ++parted;
        }
        if (parted <= e.end) {
            int metAgain = parted + 1;
            while (metAgain <= e.end && !anyTogether(metAgain)) {
                ++metAgain;
            }
            std::vector<Motion> early;
            for (const int id : members) {
                early.push_back(motionOf(id, parted, 1, metAgain));
            }
            motionShort = misfits(early);
        }
        // Body measures that differ between animals: each counts only where it is known on
        // both sides for every track, so that no assignment is favoured for lacking one.
        const auto bodyTable = [&](auto known, auto mismatch, double weight) {
            Table t(k, std::vector<double>(k, 0));
            for (std::size_t i = 0; i < k; ++i) {
                if (!known(before[i]) || !known(after[i])) {
                    return t;
                }
            }
            for (std::size_t i = 0; i < k; ++i) {
                for (std::size_t j = 0; j < k; ++j) {
                    t[i][j] = weight * mismatch(before[i], after[j]);
                }
            }
            return t;
        };
        const auto logRatio = [](double p, double q) { return std::abs(std::log(p / q)); };
        const Table size =
            bodyTable([](const Motion& m) { return m.size > 0; },
                      [&](const Motion& p, const Motion& q) { return logRatio(p.size, q.size); },
                      1 / kEvidence.sizeSpread);
        const Table length = bodyTable(
            [](const Motion& m) { return m.length > 0; },
            [&](const Motion& p, const Motion& q) { return logRatio(p.length, q.length); },
            1 / kEvidence.lengthSpread);
        const Table axis = bodyTable(
            [](const Motion& m) {
                return m.axisKnown && Squared(m.vx, m.vy) < kStillStepPx * kStillStepPx;
            },
            [](const Motion& p, const Motion& q) { return 1 - std::cos(2 * (p.axis - q.axis)); },
            kEvidence.axisWeight);
        // How much better assignment `to` (entering track i leaves as track to[i]) explains
        // the encounter than the linker's own.
        const auto evidenceFor = [&](const std::vector<std::size_t>& to) {
            const auto motion = [&](const Table& t) {
                double kept = 0, moved = 0;
                for (std::size_t i = 0; i < k; ++i) {
                    kept += t[i][i];
                    moved += t[i][to[i]];
                }
                return std::log((kept + 1) / (moved + 1));
            };
            double evidence = motion(motionLong);
            if (!motionShort.empty()) {
                evidence = (evidence + motion(motionShort)) / 2;
            }
            for (const Table* t : {&size, &length, &axis}) {
                for (std::size_t i = 0; i < k; ++i) {
                    evidence += (*t)[i][i] - (*t)[i][to[i]];
                }
            }
            return evidence;
        };
        std::vector<std::size_t> to(k), best;
        std::iota(to.begin(), to.end(), std::size_t{0});
        double bestEvidence = kEvidence.decide;
        while (std::next_permutation(to.begin(), to.end())) {
            const double evidence = evidenceFor(to);
            if (evidence > bestEvidence) {
                bestEvidence = evidence;
                best = to;
            }
        }
        if (best.empty()) {
            return;
        }
        // Exchange the tails where the exchanged paths make the smallest steps: a frame in
        // the encounter, or the first after it, where every moved track was seen and each
        // stays within the travel limit of its previous detection.
        int from = frames, until = 0;
        for (std::size_t i = 0; i < k; ++i) {
            from = std::min(from, before[i].frame);
            until = std::max(until, after[i].frame);
        }
        // Where track members[i] is in `frame` with the tails exchanged from `swapAt` on; where it
        // was not written, where it was last.
        const auto position = [&](int frame, std::size_t i, int swapAt, Point last) {
            const TrailRow* r = rowOf(frame, members[frame >= swapAt ? best[i] : i]);
            return r ? Point{double(r->X), double(r->Y)} : last;
        };
        int swapAt = -1;
        double bestCost = 0;
        for (int g = start; g <= until; ++g) {
            bool possible = true;
            for (std::size_t i = 0; i < k && possible; ++i) {
                possible = best[i] == i || (seenAt(g, members[i]) && seenAt(g, members[best[i]]) &&
                                            withinTravel(members[i], members[best[i]], g));
            }
            if (!possible) {
                continue;
            }
            double cost = 0;
            for (std::size_t i = 0; i < k; ++i) {
                if (best[i] == i) {
                    continue;
                }
                Point p = position(from, i, g, Point{});
                for (int h = from + 1; h <= until; ++h) {
                    const Point q = position(h, i, g, p);
                    cost += Squared(q.x - p.x, q.y - p.y);
                    p = q;
                }
            }
            if (swapAt < 0 || cost < bestCost) {
                swapAt = g;
                bestCost = cost;
            }
        }
        if (swapAt < 0) {
            return;
        }
        for (int g = swapAt; g < frames; ++g) {
            auto& l = label[static_cast<std::size_t>(g)];
            std::vector<int> rows(k);
            for (std::size_t i = 0; i < k; ++i) {
                rows[i] = l[static_cast<std::size_t>(members[best[i]])];
            }
            for (std::size_t i = 0; i < k; ++i) {
                l[static_cast<std::size_t>(members[i])] = rows[i];
                if (rows[i] >= 0) {
                    idOfRow[static_cast<std::size_t>(g)][static_cast<std::size_t>(rows[i])] =
                        members[i];
                }
            }
        }
    };

    // Pile-ups already decided: a pair meeting inside one is part of it.
    std::vector<Encounter> decided;
    for (int f = 1; f < frames; ++f) {
        decided.erase(std::remove_if(decided.begin(), decided.end(),
                                     [&](const Encounter& e) { return e.end < f; }),
                      decided.end());
        const auto& rows = rowsOfFrame[static_cast<std::size_t>(f)];
        const auto& idOf = idOfRow[static_cast<std::size_t>(f)];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t j = i + 1; j < rows.size(); ++j) {
                const int a = idOf[i], b = idOf[j];
                // Only where an encounter starts: both were there and apart in the frame
                // before, and had not met in the few frames before that.
                if (!together(f, a, b) || !rowOf(f - 1, a) || !rowOf(f - 1, b)) {
                    continue;
                }
                bool met = false;
                for (int g = std::max(0, f - kRejoinFrames); g < f && !met; ++g) {
                    met = together(g, a, b);
                }
                met = met || std::any_of(decided.begin(), decided.end(), [&](const Encounter& e) {
                          return f <= e.end && isMember(e, a) && isMember(e, b);
                      });
                if (met) {
                    continue;
                }
                Encounter e = pileUp(f, a, b);
                if (e.ids.size() == 2 || e.ids.size() > kMaxJointTracks) {
                    e = pairEncounter(f, a, b);
                } else {
                    decided.push_back(e);
                }
                decide(e);
            }
        }
    }

    // A new number started next to a track that is never seen again from there on is
    // that track's animal: the detector cut its body in two for a frame and the track
    // took the smaller part, or lost it for a few frames and it came back beyond where
    // the linker looked. The track takes the new number's detections from where it
    // started (the tails are exchanged); what is left under the new number is the part
    // the track took, if any, and its written-on lost rows, which are dropped when the
    // new number would hold nothing else.
    const auto seenAfter = [&](int id, int from) {
        for (int g = from + 1; g < frames; ++g) {
            if (seenAt(g, id)) {
                return true;
            }
        }
        return false;
    };
    const auto lastSeenRow = [&](int id, int upTo) -> const TrailRow* {
        for (int g = upTo; g >= 0 && g > upTo - kLostLimit; --g) {
            if (seenAt(g, id)) {
                return rowOf(g, id);
            }
        }
        return nullptr;
    };
    std::vector<bool> started(static_cast<std::size_t>(ids), false);
    for (int s = 0; s < frames; ++s) {
        const std::vector<int> idsHere = idOfRow[static_cast<std::size_t>(s)];
        for (const int q : idsHere) {
            if (q < 0 || started[static_cast<std::size_t>(q)]) { // q < 0: a row dropped
                continue;
            }
            started[static_cast<std::size_t>(q)] = true;
            if (s == 0 || !seenAt(s, q)) {
                continue;
            }
            const TrailRow* fresh = rowOf(s, q);
            int take = -1;
            double nearest = maxTravel * maxTravel;
            for (const int p : idsHere) {
                const TrailRow* last = p < 0 ? nullptr : lastSeenRow(p, s - 1);
                if (p < 0 || p == q || !rowOf(s - 1, p) || !last) {
                    continue;
                }
                const double d2 = Squared(fresh->X - last->X, fresh->Y - last->Y);
                if (d2 < nearest && !seenAfter(p, s)) {
                    nearest = d2;
                    take = p;
                }
            }
            if (take < 0) {
                continue;
            }
            const bool leftSeen = seenAt(s, take);
            for (int g = s; g < frames; ++g) {
                auto& l = label[static_cast<std::size_t>(g)];
                std::swap(l[static_cast<std::size_t>(take)], l[static_cast<std::size_t>(q)]);
                if (!leftSeen && l[static_cast<std::size_t>(q)] >= 0) {
                    idOfRow[static_cast<std::size_t>(g)]
                           [static_cast<std::size_t>(l[static_cast<std::size_t>(q)])] = -1;
                    l[static_cast<std::size_t>(q)] = -1;
                }
                for (const int id : {take, q}) {
                    const int r = l[static_cast<std::size_t>(id)];
                    if (r >= 0) {
                        idOfRow[static_cast<std::size_t>(g)][static_cast<std::size_t>(r)] = id;
                    }
                }
            }
        }
    }

    for (int f = 0; f < frames; ++f) {
        auto& rows = rowsOfFrame[static_cast<std::size_t>(f)];
        const auto& idOf = idOfRow[static_cast<std::size_t>(f)];
        std::vector<TrailRow> kept;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (idOf[r] >= 0) {
                kept.push_back(rows[r]);
                kept.back().Id = idOf[r];
            }
        }
        std::sort(kept.begin(), kept.end(),
                  [](const TrailRow& x, const TrailRow& y) { return x.Id < y.Id; });
        rows = std::move(kept);
    }
}

util::Expected<RetrackResult> LinkAcquisitionByAssignment(const std::string& acquisitionFolder,
                                                          const FrameUsability& usability,
                                                          double maxTravel) {
    const auto failed = [](const std::string& reason) {
        return util::MakeError(std::string(kRetrackError) + ": " + reason);
    };
    const auto target = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kAssignedTrailsFile));
    // Written under a temporary name and renamed whole: a failed pass leaves the earlier
    // file as it was, and a reader never sees half of one.
    util::PendingFile out(target);
    if (!out.opened()) {
        return failed(util::DescribeFileError(target, "cannot be written"));
    }
    auto frames = ReadTrackedFrames(acquisitionFolder, usability);
    if (!frames) {
        return failed(frames.error());
    }
    RetrackResult result;
    AssignmentLinker linker(maxTravel);
    std::vector<std::vector<TrailRow>> rowsOfFrame(frames->size());
    for (std::size_t i = 0; i < frames->size(); ++i) {
        linker.link((*frames)[i].frame, (*frames)[i].detections, rowsOfFrame[i]);
    }
    RepairSwapsAtEncounters(rowsOfFrame, maxTravel);
    out.line(kTrailsHeader);
    for (const auto& rows : rowsOfFrame) {
        AppendTrailRows(out.buffer(), rows);
        out.maybeFlush();
        result.rows += static_cast<long>(rows.size());
        ++result.framesProcessed;
    }
    auto written = out.commit();
    if (!written) {
        return failed(written.error());
    }
    result.tracks = linker.trackCount();
    return result;
}

} // namespace nd::tracking
