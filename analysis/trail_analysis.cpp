/*
 * Reads a track file row by row and reduces it to per-block results, writing particle_trails.csv
 * and, with turning on, particle_angle.csv on the way. AnalyzeTrails copies the track file, checks
 * the scales and starts a Pass, whose Run splits the copy into lines. Row parses each line with
 * ReadTrailRow, closes and starts blocks as frames advance, counts detections and moves the
 * track's state on through TurningStep and ApplyMovement. Track state is indexed by ID and carried
 * from row to row, so rows have to arrive in frame order.
 */
#include "analysis/trail_analysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "analysis/chemotaxis.h"
#include "analysis/clump_file.h"
#include "store/run_files.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/pending_file.h"
#include "util/text_file.h"

namespace nd::analysis {

namespace fs = std::filesystem;

// Direction of a displacement in radians, from -pi to pi, with 0 for no displacement. The
// arctangent alone cannot tell opposite directions apart, so a negative dx shifts the result by
// half a turn: (-1, 1) gives -0.785 + 3.142 = 2.356.
double Heading(double dx, double dy) {
    if (dx > 0) {
        return std::atan(dy / dx);
    }
    if (dx < 0) {
        return dy >= 0 ? std::atan(dy / dx) + 3.14159265358979
                       : std::atan(dy / dx) - 3.14159265358979;
    }
    if (dy > 0) {
        return 1.5707963267949;
    }
    if (dy < 0) {
        return -1.5707963267949;
    }
    return 0;
}

// Brings the difference of two headings back to the shorter way round. Headings lie within half a
// turn of zero, so their difference is less than two half turns beyond the range and one
// correction is enough: 3.0 - (-3.0) = 6.0 becomes -0.2832.
double WrapTurn(double turn) {
    if (turn > 3.1416) {
        return turn - 6.2832;
    }
    if (turn < -3.1416) {
        return turn + 6.2832;
    }
    return turn;
}

// Counts the set bits among the lower 16; the upper half is masked off. The unsigned conversion
// keeps a negative value well defined.
int BitChanges(std::int32_t v) {
    unsigned bits = static_cast<std::uint32_t>(v) & 0xFFFFu;
    int count = 0;
    while (bits != 0) {
        // Clears the lowest set bit, so the loop runs once per set bit: 1100 becomes 1000, then 0,
        // which counts 2.
        bits &= bits - 1;
        ++count;
    }
    return count;
}

std::string RoundShortest(double value, int decimals, char separator) {
    const std::string fixed = util::FormatFixed(value, decimals, '.');
    double back = 0;
    std::from_chars(fixed.data(), fixed.data() + fixed.size(), back);
    return util::FormatShortest(back, separator);
}

// Gives the share of expected frames that were acquired, with a leading blank: 285 of 300 gives "
// 95%[285/300]". The expected count is the divisor and must not be 0; AnalyzeTrails sees to that.
std::string AcquiredFramesText(const std::string& acquisitionFolder, int expectedFrames) {
    const fs::path path = util::PathFromUtf8(util::JoinPath(acquisitionFolder, "speed_test.csv"));
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return " UNKNOWN";
    }
    auto lines = util::ReadLines(path);
    long long counted = 0;
    if (lines.ok()) {
        for (const std::string& line : *lines) {
            const size_t colon = line.find(':');
            // Only lines with a colon and without "fail" stand for an acquired frame; the frame
            // number is the text before the first colon.
            if (line.find("fail") != std::string::npos || colon == std::string::npos) {
                continue;
            }
            const double n = util::LeadingNumber(std::string_view(line).substr(0, colon));
            if (n < expectedFrames) {
                ++counted;
            } else {
                break; // the last number read reached the expected count
            }
        }
    }
    const double percent =
        util::RoundHalfEven(static_cast<double>(counted) / expectedFrames * 100.0);
    return " " + util::FormatShortest(percent, '.') + "%[" + std::to_string(counted) + "/" +
           std::to_string(expectedFrames) + "]";
}

namespace {

using util::PendingFile;

void AppendInt(std::string& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A field of a row read as the number at its start. Plain digit runs, by far the common
// case, are read directly; anything else goes through the general leading-number rule
// and is rounded half to even.
double ReadField(const char* p, const char* end) {
    if (p < end && *p >= '0' && *p <= '9') {
        long long v = 0;
        const char* q = p;
        // At most 15 digits are taken here, which fits a long long and is exact as a double. A
        // longer run stops at a digit and so falls through to the general rule.
        while (q < end && *q >= '0' && *q <= '9' && q - p < 15) {
            v = v * 10 + (*q - '0');
            ++q;
        }
        // A following digit, point or exponent means the number goes on, so "2.5" takes the
        // general rule and rounds to 2. Any other character ends it: "12abc" reads as 12.
        if (q == end || !((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E')) {
            return static_cast<double>(v);
        }
    }
    return util::RoundHalfEven(
        util::LeadingNumber(std::string_view(p, static_cast<size_t>(end - p))));
}

// One run over one track file. The block counters, the track states and the two output files all
// live here, so an object serves a single Run. It keeps a reference to the settings, which have to
// outlive it.
class Pass {
public:
    Pass(const AnalysisSettings& s, const fs::path& folder)
        : s_(s), folder_(folder), tracks_(kMaxTrackId + 1), results_(kMaxBlocks),
          sep_(util::SystemDecimalSeparator()),
          geometry_(MakeSpotGeometry(s.AreaX1, s.AreaX2, s.AreaY1, s.AreaY2, s.SpotDiameterPct)) {
        // At least one minute, so the block length in frames is never 0 and block ends move
        // forward.
        bin60_ = static_cast<long long>(std::max(1, s.BinMinutes)) * 60;
        chemo_ = s.ChemotaxisEnabled && s.ChemoLayout == 0;
    }

    util::Status Run(const fs::path& backup, TrailAnalysis& result);

private:
    // Names the track file although the copy is being read; the line numbers fit both.
    util::Status Stop(long long lineNumber, const std::string& reason) {
        return util::MakeError(FailureKind::MalformedInput,
                               util::PathToUtf8(folder_ / util::PathFromUtf8(s_.TrackFileName)) +
                                   ": line " + std::to_string(lineNumber) + ": " + reason);
    }
    util::Status Row(const char* begin, const char* end, long long lineNumber);
    void TurningStep(TrackState& t, long long frame, int id, int x, int y);
    void AddClumpsUpTo(long long frame);
    util::Status CloseBlock(bool final);
    void StartBlock();

    const AnalysisSettings& s_;
    fs::path folder_;
    std::vector<TrackState> tracks_;
    std::vector<BlockResult> results_;
    char sep_;
    SpotGeometry geometry_;
    bool chemo_ = false;
    long long bin60_ = 300;
    std::unique_ptr<PendingFile> trails_;
    std::unique_ptr<PendingFile> angle_;

    int b_ = 0;
    // Frame of the row that opened the current block, which can lie later than the block's nominal
    // start when frames are absent.
    long long blockStartFrame_ = 0;
    // Starting at 1 means that the rows of frame 1 do not count as a change of frame; they are
    // summed when a later frame arrives.
    long long previousFrame_ = 1;
    long long lastFrame_ = 0;
    int maxId_ = 0;
    // Detections of the frame being read. They join detectionSum_ only when a row of a later frame
    // shows that the frame is complete.
    long long rowsThisFrame_ = 0;
    long long detectionSum_ = 0;
    long long spotTotal_ = 0, spotLeft_ = 0, spotRight_ = 0, spotOrigin_ = 0;
    // Animals in clumps beyond their detections, per block (CountClumps).
    long long clumpTotal_ = 0, clumpLeft_ = 0, clumpRight_ = 0, clumpOrigin_ = 0;
    std::vector<ClumpRecord> clumps_;
    // Index of the first clump not yet added. It only moves forward, which is why clumps_ has to
    // be sorted by frame.
    size_t nextClump_ = 0;
    std::vector<int> visit_;
};

// The clumps of the frames up to `frame` go to the current block: the block a row of
// their frame belongs to, as the frame's detections do.
void Pass::AddClumpsUpTo(long long frame) {
    for (; nextClump_ < clumps_.size() && clumps_[nextClump_].frame <= frame; ++nextClump_) {
        const ClumpRecord& c = clumps_[nextClump_];
        // The parts are already counted as detections, so only the rest is added: 5 animals split
        // into 3 parts add 2, and a clump with 0 parts adds all 5.
        const long long extra = c.animals - c.parts;
        clumpTotal_ += extra;
        if (InSpot(geometry_, Spot::Left, c.x, c.y)) {
            clumpLeft_ += extra;
        }
        if (InSpot(geometry_, Spot::Right, c.x, c.y)) {
            clumpRight_ += extra;
        }
        if (InSpot(geometry_, Spot::Origin, c.x, c.y)) {
            clumpOrigin_ += extra;
        }
    }
}

util::Status Pass::Row(const char* begin, const char* end, long long lineNumber) {
    const auto row = ReadTrailRow(std::string_view(begin, static_cast<size_t>(end - begin)));
    if (!row) {
        return Stop(lineNumber, row.error());
    }
    const long long frame = row->frame;
    const int id = row->id;
    const int x = row->x;
    const int y = row->y;
    const int lost = row->lost;
    const std::int32_t shape = row->shape;
    lastFrame_ = frame;

    // 1. Block end.
    if (bin60_ * (b_ + 1) < frame) {
        // Checked before the block number moves on, because b_ indexes results_, which has
        // kMaxBlocks entries.
        if (b_ + 1 >= kMaxBlocks) {
            return Stop(lineNumber, "more than 100 blocks");
        }
        blockStartFrame_ = frame;
        util::Status closed = CloseBlock(false);
        if (!closed.ok()) {
            return closed;
        }
        StartBlock();
    }
    // Runs after the block change, so a clump of the frame that opens a block is added to the new
    // block's counters.
    AddClumpsUpTo(frame);
    // 2. New frame.
    if (previousFrame_ < frame) {
        detectionSum_ += rowsThisFrame_;
        rowsThisFrame_ = 0;
        const long long span = frame - bin60_ * b_;
        // Guards the division. The mean is worked out again at each new frame and overwrites the
        // last one, so the value from the block's latest frame change stands.
        if (span != 0) {
            results_[b_].Particles =
                util::RoundHalfEven(static_cast<double>(detectionSum_) / static_cast<double>(span) +
                                    tracking::motility::kReportParticleOffset);
        }
    }
    previousFrame_ = frame;
    // 3.
    maxId_ = std::max(maxId_, id);
    // 4. Detections.
    if (lost == 0) {
        ++rowsThisFrame_;
        ++spotTotal_;
        if (chemo_) {
            if (InSpot(geometry_, Spot::Left, x, y)) {
                ++spotLeft_;
            }
            if (InSpot(geometry_, Spot::Right, x, y)) {
                ++spotRight_;
            }
            if (InSpot(geometry_, Spot::Origin, x, y)) {
                ++spotOrigin_;
            }
        }
    }
    TrackState& t = tracks_[static_cast<size_t>(id)];
    // 5. Movement of a placed track (turning first), 6. position update, 7. lost tracks.
    if (s_.TurningEnabled && t.PosX >= 1 && frame >= 1) {
        TurningStep(t, frame, id, x, y);
    }
    switch (ApplyMovement(t, frame, x, y, lost, shape, s_.PxPerMmX, s_.PxPerMmY).overflow) {
    case MovementOverflow::Steps:
        return Stop(lineNumber, "more than 32767 steps for ID " + std::to_string(id));
    case MovementOverflow::ShapeChanges:
        return Stop(lineNumber, "more than 32767 shape changes for ID " + std::to_string(id));
    case MovementOverflow::None:
        break;
    }
    return {};
}

// Averages the last five positions of a track and compares the average with a reference point, so
// that jitter does not count as turning. Only called with turning enabled, as angle_ exists only
// then.
void Pass::TurningStep(TrackState& t, long long frame, int id, int x, int y) {
    if (!t.WindowReady) {
        t.WindowX[t.WindowCount] = x;
        t.WindowY[t.WindowCount] = y;
        ++t.WindowCount;
        if (t.WindowCount >= 5) {
            t.WindowReady = true;
        }
    }
    if (!t.WindowReady) {
        return;
    }
    t.WindowReady = false;
    std::string& out = angle_->buffer();
    AppendInt(out, frame);
    out += ';';
    AppendInt(out, id);
    double sumX = 0, sumY = 0;
    for (int i = 0; i < 5; ++i) {
        sumX += t.WindowX[i];
        sumY += t.WindowY[i];
        out += ';';
        AppendInt(out, t.WindowX[i]);
        out += '-';
        AppendInt(out, t.WindowY[i]);
        // Shifts the window one place to the left while it is written out. Entry i - 1 has been
        // summed and written by now, so overwriting it loses nothing.
        if (i >= 1) {
            t.WindowX[i - 1] = t.WindowX[i];
            t.WindowY[i - 1] = t.WindowY[i];
        }
    }
    // Four positions stay in the window, so after the first five rows each further row completes a
    // window and writes a line.
    t.WindowCount = 4;
    const double avgX = util::RoundHalfEven(sumX / 5);
    const double avgY = util::RoundHalfEven(sumY / 5);
    out += ';';
    AppendInt(out, static_cast<long long>(avgX));
    out += ';';
    AppendInt(out, static_cast<long long>(avgY));
    out += ';';
    // The reference is written before the code below can move it, so the line shows the point that
    // its distance is measured from.
    out += util::FormatShortest(t.RefAvgX, sep_);
    out += ';';
    out += util::FormatShortest(t.RefAvgY, sep_);
    double dPix = 0, dMm = 0;
    // A reference of 0 means there is none yet: the first average becomes the reference and the
    // distance stays 0.
    if (t.RefAvgX > 0) {
        const double dy = avgY - t.RefAvgY, dx = avgX - t.RefAvgX;
        dPix = std::sqrt(dy * dy + dx * dx);
        const double my = dy / s_.PxPerMmY, mx = dx / s_.PxPerMmX;
        dMm = std::sqrt(my * my + mx * mx);
    } else {
        t.RefAvgX = avgX;
        t.RefAvgY = avgY;
    }
    out += ';';
    out += util::FormatFixed(dPix, 2, sep_);
    out += ';';
    out += util::FormatFixed(dMm, 2, sep_);
    double heading = 0, turn = 0;
    // The reference moves only after more than 0.5 mm. Slow movement thus adds up over several
    // windows until it yields a heading, instead of being lost in small steps.
    if (dMm > 0.5) {
        heading = Heading(avgX - t.RefAvgX, avgY - t.RefAvgY);
        // -999 marks a track without a heading, so its first heading counts as no turn.
        turn = t.LastHeading != -999 ? heading - t.LastHeading : 0;
        t.LastHeading = heading;
        t.RefAvgX = avgX;
        t.RefAvgY = avgY;
    } else {
        heading = t.LastHeading == -999 ? 0 : t.LastHeading;
    }
    out += ';';
    out += util::FormatFixed(heading, 2, sep_);
    turn = WrapTurn(turn);
    // Adds up absolute turns, so left and right do not cancel out. From heading 3.0 to -3.0 the
    // raw turn is -6.0, wrapped to 0.2832, and the sum grows by 0.2832.
    t.TurnSum += std::fabs(turn);
    out += ';';
    out += util::FormatFixed(turn, 2, sep_);
    out += ';';
    out += util::FormatFixed(t.TurnSum, 2, sep_);
    angle_->line();
}

// Writes the table of the current block and fills in its result. It reads the track states and
// counters that StartBlock clears, so it has to run first. Particles is already set by Row and is
// used here as a divisor.
util::Status Pass::CloseBlock(bool final) {
    const std::string& sp = s_.Spacer;
    std::string& out = trails_->buffer();
    out += "#block";
    AppendInt(out, b_);
    out += "\r\n";
    // The last block's table has other column titles than the earlier ones, so a reader of the
    // file has to accept both forms.
    if (final) {
        out += "#id" + sp + "distance[mm]" + sp + "#frames" + sp + "speed[mm/s]" + sp +
               "RotationIndex";
        if (s_.TurningEnabled) {
            out += sp + "Trajectory Turning Rate[DeltaDegrees/mm]";
        }
    } else {
        out += "#id" + sp + "distance" + sp + "#frames" + sp + "speed" + sp + "rotation";
        if (s_.TurningEnabled) {
            out += sp + "trajectory_turning_rate[degrees/sec]";
        }
    }
    out += "\r\n";

    visit_.clear();
    // maxId_ is the highest ID seen in the file so far, not in this block; it only limits the
    // scan, and the step count decides which tracks are listed.
    for (int id = 0; id <= maxId_; ++id) {
        const int steps = tracks_[static_cast<size_t>(id)].Steps;
        if (steps >= tracking::motility::kCountedSteps &&
            (!s_.SortTracksByFrames || steps <= bin60_)) {
            visit_.push_back(id);
        }
    }
    if (s_.SortTracksByFrames) {
        // A stable sort keeps tracks with equal step counts in ascending ID order.
        std::stable_sort(visit_.begin(), visit_.end(), [&](int a, int c) {
            return tracks_[static_cast<size_t>(a)].Steps > tracks_[static_cast<size_t>(c)].Steps;
        });
    }
    long long n = 0, m = 0;
    double sumDistance = 0, sumSpeed = 0, sumRotation = 0, sumTurnPerMm = 0;
    long long stillRows = 0, allRows = 0;
    for (int id : visit_) {
        const TrackState& t = tracks_[static_cast<size_t>(id)];
        ++n;
        sumDistance += t.DistanceMm;
        sumSpeed += t.Speed;
        // Shape changes per step. The division relies on kCountedSteps being at least 1, as that
        // threshold is what keeps tracks without steps out of visit_.
        const double rotation = static_cast<double>(t.ShapeChanges) / t.Steps;
        sumRotation += rotation;
        AppendInt(out, id);
        out += sp;
        out += RoundShortest(t.DistanceMm, 2, sep_);
        out += sp;
        AppendInt(out, t.Steps);
        out += sp;
        out += RoundShortest(t.Speed, 3, sep_);
        out += sp;
        out += RoundShortest(rotation, 2, sep_);
        // Tracks of 2 mm or less get no turning column and do not enter the mean, which is why m
        // is counted apart from n. A turn sum of 6.28 over 4 mm is 1.57 per mm and prints as 90.
        if (s_.TurningEnabled && t.DistanceMm > 2) {
            out += sp;
            out += RoundShortest(t.TurnSum / t.DistanceMm * 180 / 3.14, 2, sep_);
            sumTurnPerMm += t.TurnSum / t.DistanceMm;
            ++m;
        }
        trails_->line();
        // A track that covered 1 mm or less in the block is still. It weighs by its steps: 100
        // still steps beside 300 of a moving track give a StillFraction of 0.25.
        if (t.DistanceMm <= 1) {
            stillRows += t.Steps;
        }
        allRows += t.Steps;
    }
    BlockResult& r = results_[static_cast<size_t>(b_)];
    // Without particles or listed tracks the divisions below have no divisor, so the measures and
    // the spot counts keep their initial values.
    if (r.Particles > 0 && n >= 1) {
        // Distance is shared among the mean number of particles, not the number of tracks, since
        // one animal can appear under several IDs. Four tracks with 60 mm in total and 3 particles
        // give 20 mm.
        r.TravelledDistance = sumDistance / r.Particles;
        r.AvgSpeed = sumSpeed / static_cast<double>(n);
        r.RotationIndex = sumRotation / static_cast<double>(n);
        r.StillFraction = static_cast<double>(stillRows) / static_cast<double>(allRows);
        if (s_.TurningEnabled && m > 0) {
            r.TurnPerMm = sumTurnPerMm / static_cast<double>(m);
        }
        if (s_.ChemotaxisEnabled) {
            r.SpotTotal = static_cast<double>(spotTotal_);
            r.SpotLeft = static_cast<double>(spotLeft_);
            r.SpotRight = static_cast<double>(spotRight_);
            r.SpotOrigin = static_cast<double>(spotOrigin_);
            r.AnimalTotal = static_cast<double>(spotTotal_ + clumpTotal_);
            r.AnimalLeft = static_cast<double>(spotLeft_ + clumpLeft_);
            r.AnimalRight = static_cast<double>(spotRight_ + clumpRight_);
            r.AnimalOrigin = static_cast<double>(spotOrigin_ + clumpOrigin_);
        }
    }
    trails_->maybeFlush();
    return {};
}

// Moves on to the next block and clears what is counted per block. CloseBlock has to have run
// before, as the cleared values are its input.
void Pass::StartBlock() {
    ++b_;
    for (int id = 0; id < kMaxTrackId; ++id) {
        TrackState& t = tracks_[static_cast<size_t>(id)];
        // A PosX of 0 marks the track as not placed. Its next row only places it again, so the
        // step across the block boundary counts in neither block.
        t.PosX = t.PosY = 0;
        t.DistanceMm = 0;
        t.Steps = 0;
        t.Speed = 0;
        t.ShapeChanges = 0;
        if (s_.TurningEnabled) {
            t.TurnSum = 0;
            t.LastHeading = -999;
            t.WindowReady = false;
            t.WindowCount = 0;
            t.RefAvgX = t.RefAvgY = 0;
        }
    }
    spotTotal_ = spotLeft_ = spotRight_ = spotOrigin_ = 0;
    clumpTotal_ = clumpLeft_ = clumpRight_ = clumpOrigin_ = 0;
    detectionSum_ = 0;
}

// Both outputs are pending files, written along with the pass and committed only after the whole
// input has been read without an error. The two handlers below differ in what they do with older
// outputs: bad input removes them, a failed write keeps them.
util::Status Pass::Run(const fs::path& backup, TrailAnalysis& result) {
    const fs::path trailsPath = folder_ / "particle_trails.csv";
    const fs::path anglePath = folder_ / "particle_angle.csv";
    auto stopped = [&](const util::Status& o) -> util::Status {
        // The text is copied first because the removals below may add to it.
        std::string message = o.error();
        trails_->discard();
        // angle_ is empty when turning is off, or when the pass stops before the file is created.
        if (angle_) {
            angle_->discard();
        }
        // A stopped pass describes nothing, and an older table or trace must not pass for
        // its result: one that cannot be removed (another program holds it open) is named.
        for (const fs::path& old : {trailsPath, anglePath}) {
            const util::Status removed = util::RemoveFile(old);
            if (!removed) {
                message += "; " + removed.error();
            }
        }
        return util::MakeError(KindOf(o), std::move(message));
    };
    // A table that cannot be written (a full disk) leaves the older outputs as they were:
    // nothing new replaced them, and the track file they describe is unchanged.
    auto notWritten = [&](const std::string& message) -> util::Status {
        trails_->discard();
        if (angle_) {
            angle_->discard();
        }
        return util::MakeError(FailureKind::FileError, message);
    };
    // Read before the pending files are created, so an error can return directly; both handlers
    // above need trails_ to exist. Without this option clumps_ stays empty and the clump counters
    // stay 0.
    if (chemo_ && s_.CountClumps) {
        auto clumps = ReadClumpFile(util::PathToUtf8(folder_));
        if (!clumps) {
            return util::MakeError(FailureKind::MalformedInput, clumps.error());
        }
        clumps_ = std::move(*clumps);
        // AddClumpsUpTo walks the list once with a forward index, so a record out of frame order
        // would be added too late.
        std::stable_sort(
            clumps_.begin(), clumps_.end(),
            [](const ClumpRecord& a, const ClumpRecord& c) { return a.frame < c.frame; });
    }
    trails_ = std::make_unique<PendingFile>(trailsPath);
    if (!trails_->opened()) {
        return util::MakeError(FailureKind::FileError,
                               util::DescribeFileError(trailsPath, "cannot be created"));
    }
    trails_->line("Particle trails:");
    if (s_.TurningEnabled) {
        angle_ = std::make_unique<PendingFile>(anglePath);
        if (!angle_->opened()) {
            return notWritten(util::DescribeFileError(anglePath, "cannot be created"));
        }
        std::string header = "n_frame;n_id";
        for (int i = 0; i < 5; ++i) {
            header +=
                ";xpos_buffer(" + std::to_string(i) + "-ypos_buffer(" + std::to_string(i) + ")";
        }
        header += ";xpos_avrg;ypos_avrg;prex_pos;prey_pos;delta_distance[pix];delta_distance[mm];"
                  "turning_angle[rad];turning_rate[rad];trace_turning_rate[rad]";
        angle_->line(header);
    }

    std::ifstream in(backup, std::ios::binary);
    if (!in) {
        return stopped(util::MakeError(FailureKind::MissingTrackFile,
                                       util::PathToUtf8(backup) + ": " + kTrackFileMissing));
    }
    constexpr size_t kChunk = 1 << 20;
    std::vector<char> buf(kChunk);
    size_t carry = 0; // bytes of an unfinished line kept at the start of buf
    long long lineNumber = 0;
    bool eof = false;
    util::Status outcome;
    while (!eof && outcome.ok()) {
        // A full buffer would leave no room to read into, and the resulting read of 0 bytes would
        // be taken for the end of the file.
        if (carry == buf.size()) {
            buf.resize(buf.size() * 2); // a line longer than the buffer
        }
        in.read(buf.data() + carry, static_cast<std::streamsize>(buf.size() - carry));
        const size_t got = static_cast<size_t>(in.gcount());
        // The end shows as an empty read, after which the inner loop runs once more over the
        // carried bytes. That is how a last line without a line end is still handled.
        if (got == 0) {
            eof = true;
        }
        const char* p = buf.data();
        const char* end = buf.data() + carry + got;
        while (outcome.ok()) {
            const char* nl =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* lineEnd = nl;
            if (nl == nullptr) {
                // Before the end of the file an unfinished line waits for the next read; at the
                // end it is taken as it is, unless nothing is left.
                if (!eof || p == end) {
                    break;
                }
                lineEnd = end; // last line without a line end
            }
            const char* contentEnd = lineEnd;
            if (nl != nullptr && contentEnd > p && contentEnd[-1] == '\r') {
                --contentEnd;
            }
            ++lineNumber;
            // The first line is the column header. It is counted but not parsed, so numbers in
            // errors match the file.
            if (lineNumber > 1) {
                outcome = Row(p, contentEnd, lineNumber);
            }
            p = nl == nullptr ? end : nl + 1;
        }
        // If the buffer ends in "12;3;45", these 7 bytes move to the front and the next read
        // continues right behind them. The ranges can overlap, which memmove allows and memcpy
        // does not.
        carry = static_cast<size_t>(end - p);
        if (carry > 0 && p != buf.data()) {
            std::memmove(buf.data(), p, carry);
        }
        if (eof) {
            carry = 0;
        }
    }
    // A read error also ends the loop with an empty read, so only this flag tells a broken read
    // from the true end. It is saved before the stream is closed.
    const bool readError = in.bad();
    in.close();
    if (!outcome.ok()) {
        return stopped(outcome);
    }
    if (readError) {
        return stopped(
            util::MakeError(FailureKind::FileError, util::DescribeFileError(backup, "read error")));
    }
    // The last block gets its table and measures only if it runs more than ten frames past its
    // first row: opened at frame 301, it is closed here when the last frame is 312, but not when
    // it is 311.
    if (blockStartFrame_ + 10 < lastFrame_) {
        util::Status closed = CloseBlock(true);
        if (!closed.ok()) {
            return stopped(closed);
        }
    }
    // The trace is committed before the table, so if this fails the pending table is dropped and
    // the older one stays in place.
    if (angle_) {
        if (auto committed = angle_->commit(); !committed) {
            return notWritten(committed.error());
        }
    }
    if (auto committed = trails_->commit(); !committed) {
        return notWritten(committed.error());
    }
    result.lastBlock = b_;
    // b_ is the index of the last block, so b_ + 1 entries are handed over; the block limit in Row
    // keeps that within results_.
    result.blocks.assign(results_.begin(), results_.begin() + b_ + 1);
    return {};
}

} // namespace

// Parses one row without its line end. Fields 5 to 7 are never read, and every value is checked
// before it is cast, because casting a double that does not fit an integer type is undefined.
util::Expected<TrailRow> ReadTrailRow(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Cut at the first nine ";": fields 0..4 and the shape after the eighth.
    const char* cuts[9];
    int found = 0;
    for (const char* p = begin; found < 9;) {
        const char* q = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
        if (q == nullptr) {
            break;
        }
        cuts[found++] = q;
        p = q + 1;
    }
    if (found == 0) {
        return util::MakeError("row without \";\"");
    }
    auto field = [&](int i) -> double {
        // A field beyond the last ";" reads as 0. "12;3;100;80" has three cuts, so frame, ID, x
        // and y are read and the lost count and shape are 0.
        if (i > found) {
            return 0;
        }
        const char* from = i == 0 ? begin : cuts[i - 1] + 1;
        const char* to = i < found ? cuts[i] : end;
        return ReadField(from, to);
    };
    const double frameD = field(0), idD = field(1), xD = field(2), yD = field(3), lostD = field(4);
    const double shapeD = field(8);
    static const char* const kNames[] = {"FRAME", "ID", "X", "Y", "LOST_COUNT"};
    const double values[] = {frameD, idD, xD, yD, lostD};
    for (int i = 0; i < 5; ++i) {
        // Written as a negated range so that a NaN, for which every comparison is false, is
        // refused too.
        if (!(values[i] >= -32768 && values[i] <= 32767)) {
            return util::MakeError(std::string(kNames[i]) + " " +
                                   util::FormatShortest(values[i], '.') +
                                   " outside -32768...32767");
        }
    }
    if (!(shapeD >= -2147483648.0 && shapeD <= 2147483647.0)) {
        return util::MakeError("SHAPE outside 32 bits");
    }
    // The ID is used directly as an index into the track states, which run from 0 to kMaxTrackId.
    if (idD < 0 || idD > kMaxTrackId) {
        return util::MakeError("ID outside 0...32000");
    }
    TrailRow row;
    row.frame = static_cast<long long>(frameD);
    row.id = static_cast<int>(idD);
    row.x = static_cast<int>(xD);
    row.y = static_cast<int>(yD);
    row.lost = static_cast<int>(lostD);
    row.shape = static_cast<std::int32_t>(shapeD);
    return row;
}

// Takes one row into a track's state: first the step from the old position, then the new position,
// then the release of a lost track. The step has to be measured before the position moves. On an
// overflow it returns at once with the position not updated, so the caller has to stop.
MovementResult ApplyMovement(TrackState& t, long long frame, int x, int y, int lost,
                             std::int32_t shape, double pxPerMmX, double pxPerMmY) {
    namespace motility = tracking::motility;
    MovementResult result;
    // Movement of a placed track.
    if (t.PosX >= 1 && frame >= 1) {
        result.moved = motility::IsMoving(t, x, y);
        t.DistanceMm += motility::StepMm(t, x, y, pxPerMmX, pxPerMmY);
        if (++t.Steps > 32767) {
            result.overflow = MovementOverflow::Steps;
            return result;
        }
        // The mean distance per step so far, not the speed of this step: 12 mm in 60 steps gives
        // 0.2.
        t.Speed = t.DistanceMm / t.Steps;
        if (t.RefShape > 0) {
            // Compares with the shape stored when the track was placed, not with the previous row.
            // 0110 against 0011 differs in two bits and adds 2.
            t.ShapeChanges += BitChanges(t.RefShape ^ shape);
            if (t.ShapeChanges > 32767) {
                result.overflow = MovementOverflow::ShapeChanges;
                return result;
            }
        }
    }
    // Position update.
    if (t.PosX != 0) {
        motility::SmoothPosition(t, x, y);
    } else {
        t.PosX = x;
        t.PosY = y;
        t.RefShape = shape;
    }
    // The anchor is the unsmoothed position at the first step, one row after the track was placed.
    // It is set before the net displacement is updated from the second step on.
    if (t.Steps == 1) {
        t.AnchorX = x;
        t.AnchorY = y;
    }
    if (t.Steps >= 2) {
        motility::UpdateNetDisplacement(t, x, y);
    }
    // Lost tracks.
    if (lost >= 10) {
        t.PosX = 0;
        t.PosY = 0;
        t.RefShape = 0;
    }
    return result;
}

// Resets the result first, so nothing of an earlier analysis survives a failure. The pass reads
// the ".bak" copy, so rows added to the track file after the copy do not enter the result.
util::Status AnalyzeTrails(const AnalysisSettings& settings, TrailAnalysis& result) {
    result = TrailAnalysis{};
    const fs::path folder = util::PathFromUtf8(settings.AcquisitionPath);
    const fs::path tracks = folder / util::PathFromUtf8(settings.TrackFileName);
    fs::path backup = tracks;
    backup.replace_extension(".bak");
    std::error_code ec;
    if (!fs::is_regular_file(tracks, ec)) {
        return util::MakeError(FailureKind::MissingTrackFile,
                               util::PathToUtf8(tracks) + ": " + kTrackFileMissing);
    }
    if (!util::CopyFileOver(tracks, backup).ok() || !fs::is_regular_file(backup, ec)) {
        return util::MakeError(FailureKind::MissingTrackFile, util::PathToUtf8(backup) + ": " +
                                                                  kTrackFileMissing +
                                                                  " (copy failed)");
    }
    // Every distance is divided by the pixel scale: an area without width or height would
    // turn the measures into infinities.
    for (double scale : {settings.PxPerMmX, settings.PxPerMmY}) {
        if (!std::isfinite(scale) || scale == 0) {
            return util::MakeError(
                FailureKind::BadSettings,
                "analysed area " + std::to_string(settings.AreaX1) + " " +
                    std::to_string(settings.AreaX2) + " " + std::to_string(settings.AreaY1) + " " +
                    std::to_string(settings.AreaY2) +
                    (settings.AreaSource.empty() ? "" : " (" + settings.AreaSource + ")") +
                    ": no width or height to measure in");
        }
    }
    int expected = store::ReadRunLapse(settings.AcquisitionPath) * 60;
    // A lapse of 1 gives 60 expected frames, while a lapse of 0 gives 0 and falls back to 300.
    // This also keeps AcquiredFramesText from dividing by 0.
    if (expected < 57) {
        expected = 300;
    }
    result.acquiredFramesText = AcquiredFramesText(settings.AcquisitionPath, expected);
    Pass pass(settings, folder);
    util::Status o = pass.Run(backup, result);
    if (!o.ok()) {
        // After a failed pass the acquired frames text is the only part kept; it comes from
        // another file and does not depend on the tracks.
        const std::string text = result.acquiredFramesText;
        result = TrailAnalysis{};
        result.acquiredFramesText = text;
    }
    return o;
}

} // namespace nd::analysis
