/*
 * Turns the rows of a track file into pictures and figures in two separate ways. For playback,
 * ReadPlaybackTables loads positions into tables indexed by track and frame, and DrawTracksUpTo
 * rebuilds the lines and labels up to a chosen frame from them. For results, ResultsPass takes one
 * row at a time, in frame order, and keeps running figures and the movement of the latest row.
 * SpeedHistogram then sorts a list of speeds, such as ResultsPass::speeds returns, into bars.
 */
#include "workbench/core/track_pictures.h"

#include <algorithm>
#include <fstream>

#include "util/numbers.h"
#include "util/paths.h"

namespace nd::workbench {

namespace {

// The fields of a track row cut at ";": each read as its leading number.
std::vector<double> Fields(const std::string& line, int count) {
    std::vector<double> out;
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        const size_t end = line.find(';', start);
        out.push_back(util::LeadingNumber(std::string_view(line).substr(
            start, end == std::string::npos ? std::string::npos : end - start)));
        // A short row is filled up with zeros, so callers can index all count fields: "12;3" with
        // count 4 gives 12, 3, 0, 0.
        if (end == std::string::npos) {
            out.resize(static_cast<size_t>(count), 0);
            break;
        }
        start = end + 1;
    }
    return out;
}

// Needed because getline cuts at "\n" alone and the track file is opened in binary mode, which
// leaves the "\r" of Windows line ends in place.
void StripCr(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

} // namespace

util::Expected<PlaybackTables> ReadPlaybackTables(const std::string& trackFile, bool singleAnimal,
                                                  const std::function<bool()>& keepGoing) {
    std::ifstream in(util::PathFromUtf8(trackFile), std::ios::binary);
    if (!in)
        return util::MakeError("cannot read " + trackFile);
    PlaybackTables t;
    // The three tables share one size and one index; present tells a real position of 0,0 from an
    // empty slot.
    t.present.assign(static_cast<size_t>(kPlaybackTracks) * kPlaybackFrames, 0);
    t.x.assign(t.present.size(), 0);
    t.y.assign(t.present.size(), 0);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        // Stopping early is not an error: the caller gets the tables as filled so far.
        if (keepGoing && !keepGoing())
            break;
        StripCr(line);
        if (line.empty())
            continue;
        const auto f = Fields(line, 4);
        const int frame = static_cast<int>(f[0]);
        int id = singleAnimal ? 0 : static_cast<int>(f[1]);
        // Ids from 999 up share slot 999, so in the same frame the later row replaces the earlier
        // one.
        if (id > 998)
            id = 999;
        if (frame < 0 || id < 0)
            continue;
        // Ends the reading rather than skipping the row, which relies on the file being in frame
        // order.
        if (frame >= kPlaybackFrames) {
            t.tooLong = true;
            break;
        }
        const size_t k = t.index(id, frame);
        t.present[k] = 1;
        t.x[k] = static_cast<short>(f[2]);
        t.y[k] = static_cast<short>(f[3]);
        t.maxFrame = std::max(t.maxFrame, frame);
        t.maxId = std::max(t.maxId, id);
    }
    return t;
}

void DrawTracksUpTo(const PlaybackTables& t, int f, const TrackChoice& choice,
                    std::vector<SceneLine>& lines, std::vector<SceneText>& texts) {
    const int positions = t.maxId + 1;
    std::vector<int> segments(static_cast<size_t>(positions), 0);
    std::vector<int> firstSegment(static_cast<size_t>(positions), -1);
    // Maps a position in the list to a track id. Without id marks the two are the same; with them,
    // entries decides, and a position beyond its end stands for itself. The clamp keeps the id
    // inside the tables whatever entries holds.
    const auto trackAt = [&](int position) {
        if (!choice.idMarks)
            return position;
        int id = position < static_cast<int>(choice.entries.size())
                     ? choice.entries[static_cast<size_t>(position)]
                     : position;
        if (choice.cutToMaxId)
            id = std::min(id, t.maxId);
        return std::clamp(id, 0, kPlaybackTracks - 1);
    };
    const auto drawn = [&](int position) {
        return !choice.idMarks || (position < static_cast<int>(choice.selected.size()) &&
                                   choice.selected[static_cast<size_t>(position)]);
    };
    // Starts at 1 because each step looks back at k - 1; a position in frame 0 shows up as the
    // start of the segment to frame 1.
    for (int k = 1; k <= f && k < kPlaybackFrames; ++k) {
        for (int p = 0; p < positions; ++p) {
            const int id = trackAt(p);
            if (!t.has(id, k))
                continue;
            // The colour follows the list position, not the track id, and the label below uses the
            // same one.
            const Rgb colour = tracking::TrackColour(p);
            const size_t now = t.index(id, k);
            if (t.has(id, k - 1)) {
                // Counted even for tracks that are not drawn. A track present in frames 5 to 20
                // has 15 segments, the first ending at frame 6.
                ++segments[static_cast<size_t>(p)];
                if (firstSegment[static_cast<size_t>(p)] < 0)
                    firstSegment[static_cast<size_t>(p)] = k;
                if (drawn(p)) {
                    const size_t before = t.index(id, k - 1);
                    lines.push_back(
                        {static_cast<double>(t.x[before]), static_cast<double>(t.y[before]),
                         static_cast<double>(t.x[now]), static_cast<double>(t.y[now]), colour, 1});
                }
            } else if (drawn(p)) {
                // A track that begins or returns after a gap gets a one-pixel stroke, and the gap
                // itself is not bridged.
                lines.push_back({static_cast<double>(t.x[now]), static_cast<double>(t.y[now]),
                                 t.x[now] + 1.0, t.y[now] + 1.0, colour, 1});
            }
        }
    }
    if (!choice.idMarks)
        return;
    for (int p = 0; p < positions; ++p) {
        // Ten segments or more earn a label, which keeps short fragments from cluttering the
        // picture; it is placed where the first segment ends.
        if (!drawn(p) || segments[static_cast<size_t>(p)] <= 9)
            continue;
        const int id = trackAt(p);
        const size_t at = t.index(id, firstSegment[static_cast<size_t>(p)]);
        texts.push_back({std::to_string(id), static_cast<double>(t.x[at]),
                         static_cast<double>(t.y[at]), tracking::TrackColour(p), 8});
    }
}

// The 10000 slots match the ids 0 to 9999 that row() accepts.
ResultsPass::ResultsPass(double pxPerMmX, double pxPerMmY, bool singleAnimal, char decimal)
    : pxX_(pxPerMmX), pxY_(pxPerMmY), single_(singleAnimal), decimal_(decimal), tracks_(10000) {}

void ResultsPass::newFrame(long long frame) {
    detectionSum_ += detections_;
    detections_ = 0;
    const long long p =
        util::RoundToInteger(static_cast<double>(detectionSum_) / static_cast<double>(frame) + 0.2);
    figures_.particles = std::to_string(p);
    double distance = 0, rate = 0;
    long long steps = 0, moving = 0;
    int counted = 0;
    for (int id = 0; id <= maxId_; ++id) {
        const auto& t = tracks_[static_cast<size_t>(id)];
        // Tracks with fewer than 10 steps are left out of distance, speed and motility alike.
        if (t.Steps < 10)
            continue;
        ++counted;
        distance += t.DistanceMm;
        rate += t.DistanceMm / t.Steps;
        steps += t.Steps;
        // Motility is the share of steps belonging to tracks longer than 1 mm: one of 40 steps
        // over 3 mm and one of 60 steps over 0.5 mm give 40 / 100.
        if (t.DistanceMm > 1)
            moving += t.Steps;
    }
    // Guards the divisions; until it holds, the figures other than particles keep their previous
    // text.
    if (detectionSum_ > 0 && counted > 0 && p > 0) {
        figures_.distance = util::FormatFixed(distance / static_cast<double>(p), 1, decimal_);
        figures_.motility =
            util::FormatPercent(static_cast<double>(moving) / static_cast<double>(steps), decimal_);
        figures_.speed = util::FormatFixed(rate / counted, 2, decimal_);
    }
}

util::Status ResultsPass::row(const std::string& raw) {
    moved_.clear();
    std::string line = raw;
    StripCr(line);
    if (line.empty())
        return {};
    const auto f = Fields(line, 9);
    const long long frame = static_cast<long long>(f[0]);
    const int id = single_ ? 0 : static_cast<int>(f[1]);
    if (id < 0 || id > 9999) {
        return util::MakeError("error processing worm_trails file");
    }
    const int x = static_cast<int>(f[2]), y = static_cast<int>(f[3]), lost = static_cast<int>(f[4]);
    const auto shape = static_cast<std::int32_t>(f[8]);
    // Runs before this row is counted, so the figures cover completed frames only.
    if (frame > frameShown_)
        newFrame(frame);
    frameShown_ = static_cast<int>(frame);
    maxId_ = std::max(maxId_, id);
    if (lost == 0)
        ++detections_;
    auto& t = tracks_[static_cast<size_t>(id)];
    // The old position is copied before ApplyMovement is handed the track, as the line below needs
    // both ends.
    const int fromX = t.PosX, fromY = t.PosY;
    const auto result = analysis::ApplyMovement(t, frame, x, y, lost, shape, pxX_, pxY_);
    if (result.overflow != analysis::MovementOverflow::None) {
        return util::MakeError("error processing worm_trails file");
    }
    if (result.moved) {
        // Covers the half of the step next to the old position: a move from 10,20 to 30,40 is
        // drawn between 20,30 and 10,20.
        moved_.push_back({0.5 * fromX + 0.5 * x, 0.5 * fromY + 0.5 * y, static_cast<double>(fromX),
                          static_cast<double>(fromY), tracking::TrackColour(id), 1});
    }
    return {};
}

std::vector<double> ResultsPass::speeds() const {
    // The index in the list is the track id, so ids that never occurred still take a place.
    std::vector<double> out;
    for (int id = 0; id <= maxId_; ++id)
        out.push_back(tracks_[static_cast<size_t>(id)].Speed);
    return out;
}

Histogram SpeedHistogram(const std::vector<double>& speeds, int maxId) {
    // One bar per ten ids, held between 4 and 10: a maxId of 65 gives 6.5, rounded half to even to
    // 6. A further bar at the end takes speeds at or above top.
    const int n = std::clamp(static_cast<int>(util::RoundHalfEven(maxId / 10.0)), 4, 10);
    double top = 0;
    for (double s : speeds)
        top = std::max(top, s);
    // Fast recordings share a fixed scale. With n = 4 a bar is 0.45 wide, so a speed of 1.0 falls
    // into bar 2, which starts at 0.9, and 2.5 into the last.
    if (top > 0.7)
        top = 1.8;
    Histogram h;
    h.counts.assign(static_cast<size_t>(n + 1), 0);
    for (int k = 0; k <= n; ++k)
        h.starts.push_back(top * k / n);
    for (double s : speeds) {
        // Speeds of zero are not counted, and a top of 0 would otherwise be divided by.
        if (s <= 0 || top <= 0)
            continue;
        const int k = std::min(n, static_cast<int>(s * n / top));
        ++h.counts[static_cast<size_t>(k)];
    }
    const int highest = *std::max_element(h.counts.begin(), h.counts.end());
    h.height = std::max(highest, 10);
    // A tenth of the height but at least 2: a height of 37 gives 4, the minimum height of 10 gives
    // 2.
    h.offset = std::max(2, static_cast<int>(util::RoundHalfEven(0.1 * h.height)));
    return h;
}

} // namespace nd::workbench
