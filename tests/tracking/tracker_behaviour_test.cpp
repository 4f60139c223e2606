// One behaviour suite run against every linker. The live and the reprocessing tracker
// share the nearest-first rule, so the same detection blocks must give them the same
// track file; the assignment linker shares the properties any linker must keep (one
// track per isolated animal, the travel limit, the lost limit, skipped frames, the file
// format) and keeps identities where the nearest-first rule swaps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "tests/tracking/detection_fixtures.h"
#include "tracking/assignment_linker.h"
#include "tracking/live_tracker.h"
#include "tracking/retrack.h"
#include "util/text_file.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ScratchFolder;

// Rows of the track file below the header.
using Rows = std::vector<std::string>;

class TrackerUnderTest {
public:
    virtual ~TrackerUnderTest() = default;
    // Frames the usability leaves out are skipped by the reprocessing linkers; the live
    // tracker tracks what arrives.
    virtual Rows run(const std::vector<Frame>& frames, double maxTravel,
                     const FrameUsability& usability) = 0;
    virtual bool honoursUsability() const { return true; }

protected:
    static Rows ReadRows(const ScratchFolder& acq, const char* file = kTrailsFile) {
        auto lines = util::ReadLines(acq / file);
        EXPECT_TRUE(lines.ok());
        EXPECT_FALSE(lines->empty());
        EXPECT_EQ(lines->front(), kTrailsHeader);
        return Rows(lines->begin() + 1, lines->end());
    }
};

class LiveUnderTest : public TrackerUnderTest {
public:
    Rows run(const std::vector<Frame>& frames, double maxTravel, const FrameUsability&) override {
        ScratchFolder acq;
        testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
        LiveRecording rec;
        StartLiveRecording(rec, acq.str(), 10, 10);
        for (;;) {
            auto step = TrackNextFrame(rec, maxTravel);
            EXPECT_TRUE(step.ok());
            if (!step.ok() || step->frame < 0) {
                break;
            }
        }
        EXPECT_EQ(rec.framesRead, static_cast<long>(frames.size()));
        return ReadRows(acq);
    }
    bool honoursUsability() const override { return false; }
};

class RetrackUnderTest : public TrackerUnderTest {
public:
    Rows run(const std::vector<Frame>& frames, double maxTravel,
             const FrameUsability& usability) override {
        ScratchFolder acq;
        testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
        auto result = RetrackAcquisition(acq.str(), usability, RetrackOptions{maxTravel});
        EXPECT_TRUE(result.ok()) << result.error();
        return ReadRows(acq);
    }
};

class AssignmentUnderTest : public TrackerUnderTest {
public:
    Rows run(const std::vector<Frame>& frames, double maxTravel,
             const FrameUsability& usability) override {
        ScratchFolder acq;
        testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
        auto result = LinkAcquisitionByAssignment(acq.str(), usability, maxTravel);
        EXPECT_TRUE(result.ok()) << result.error();
        // Its own file: the instrument's track file is never written.
        EXPECT_FALSE(std::filesystem::exists(acq / kTrailsFile));
        const Rows rows = ReadRows(acq, kAssignedTrailsFile);
        EXPECT_EQ(result->rows, static_cast<long>(rows.size()));
        return rows;
    }
};

using Factory = std::unique_ptr<TrackerUnderTest> (*)();

template <class T> std::unique_ptr<TrackerUnderTest> Make() {
    return std::make_unique<T>();
}

std::string LinkerName(const ::testing::TestParamInfo<Factory>& param) {
    const auto made = param.param();
    if (dynamic_cast<LiveUnderTest*>(made.get())) {
        return "Live";
    }
    return dynamic_cast<RetrackUnderTest*>(made.get()) ? "Reprocessing" : "Assignment";
}

class LinkerSuite : public ::testing::TestWithParam<Factory> {
protected:
    Rows Run(const std::vector<Frame>& frames, double maxTravel = 28,
             const FrameUsability& usability = {}) {
        return GetParam()()->run(frames, maxTravel, usability);
    }
    bool HonoursUsability() const { return GetParam()()->honoursUsability(); }
};

// The nearest-first rule's exact numbering: the two specified trackers only.
class TrackerBehaviour : public LinkerSuite {};
// What every linker keeps.
class AnyLinker : public LinkerSuite {};

std::string Row(long frame, int id, int x, int y, int lost, int shape = 0) {
    return std::to_string(frame) + ";" + std::to_string(id) + ";" + std::to_string(x) + ";" +
           std::to_string(y) + ";" + std::to_string(lost) + ";30;6;4;" + std::to_string(shape);
}

struct ParsedRow {
    long frame;
    int id, x, y, lost;
};
std::vector<ParsedRow> Parse(const Rows& rows) {
    std::vector<ParsedRow> out;
    for (const auto& r : rows) {
        ParsedRow p{};
        EXPECT_EQ(std::sscanf(r.c_str(), "%ld;%d;%d;%d;%d", &p.frame, &p.id, &p.x, &p.y, &p.lost),
                  5)
            << r;
        out.push_back(p);
    }
    return out;
}

TEST_P(AnyLinker, FirstFrameStartsOneTrackPerDetectionWithItsFrameNumber) {
    EXPECT_EQ(Run({Frame{5, {Blob{100, 100, 30, 6, 4, 77}, Blob{0, 50}, Blob{300, 300}}}}),
              (Rows{Row(5, 0, 100, 100, 0, 77), Row(5, 1, 300, 300, 0)}));
}

TEST_P(TrackerBehaviour, CrossingWormsGiveTheSharedDetectionToTheNearerTrack) {
    // Both tracks pick the detection at (110, 100); track 1 is nearer. Track 0 repeats its
    // position with Lost 1 and the other detection starts track 2.
    const auto rows = Run(
        {Frame{0, {Blob{100, 100}, Blob{115, 100}}}, Frame{1, {Blob{110, 100}, Blob{140, 100}}}});
    EXPECT_EQ(rows, (Rows{Row(0, 0, 100, 100, 0), Row(0, 1, 115, 100, 0), Row(1, 0, 100, 100, 1),
                          Row(1, 1, 110, 100, 0), Row(1, 2, 140, 100, 0)}));
}

TEST_P(TrackerBehaviour, DistanceIsRoundedBeforeItIsComparedWithMaxTravel) {
    // sqrt(27^2 + 6^2) = 27.66 rounds to 28: not below 28, a new track.
    // sqrt(27^2 + 5^2) = 27.46 rounds to 27: matched.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{127, 106}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 100, 100, 1), Row(1, 1, 127, 106, 0)}));
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{127, 105}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 127, 105, 0)}));
    // A real travel limit: 27.66 is not below 27.5 either, 27.46 is.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{127, 105}}}}, 27.5).back(),
              Row(1, 0, 127, 105, 0));
}

TEST_P(TrackerBehaviour, RunningMinimumComparesWithTheRoundedBest) {
    // 5.39 then 5.10: the second is not below 5, the first stays the match.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{105, 102}, Blob{105, 101}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 105, 102, 0), Row(1, 1, 105, 101, 0)}));
    // 5.66 then 5.83: the second is below 6 and takes the match though it is farther.
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{104, 104}, Blob{105, 103}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 105, 103, 0), Row(1, 1, 104, 104, 0)}));
}

std::vector<Frame> Disappearing(int missing) {
    // Worm A stays at (500, 500) throughout; worm B at (100, 100) vanishes for `missing`
    // frames and comes back 3 pixels away.
    std::vector<Frame> frames{Frame{0, {Blob{100, 100}, Blob{500, 500}}}};
    for (int k = 1; k <= missing; ++k) {
        frames.push_back(Frame{k, {Blob{500, 500}}});
    }
    frames.push_back(Frame{missing + 1, {Blob{103, 100}, Blob{500, 500}}});
    return frames;
}

TEST_P(AnyLinker, TrackSurvivesNineMissingFramesButNotTen) {
    const auto nine = Run(Disappearing(9));
    EXPECT_EQ(nine[nine.size() - 4], Row(9, 0, 100, 100, 9));
    EXPECT_EQ(nine[nine.size() - 2], Row(10, 0, 103, 100, 0));
    EXPECT_EQ(nine.back(), Row(10, 1, 500, 500, 0));

    const auto ten = Run(Disappearing(10));
    EXPECT_EQ(ten[ten.size() - 5], Row(9, 0, 100, 100, 9));
    EXPECT_EQ(ten[ten.size() - 3], Row(10, 1, 500, 500, 0)); // track 0 is finished
    EXPECT_EQ(ten[ten.size() - 2], Row(11, 1, 500, 500, 0));
    EXPECT_EQ(ten.back(), Row(11, 2, 103, 100, 0));
}

TEST_P(AnyLinker, EmptyFrameAgesEveryTrackAndStartsNone) {
    EXPECT_EQ(
        Run({Frame{0, {Blob{100, 100}, Blob{200, 200}}}, Frame{1, {}}, Frame{2, {Blob{101, 100}}}}),
        (Rows{Row(0, 0, 100, 100, 0), Row(0, 1, 200, 200, 0), Row(1, 0, 100, 100, 1),
              Row(1, 1, 200, 200, 1), Row(2, 0, 101, 100, 0), Row(2, 1, 200, 200, 2)}));
}

TEST_P(AnyLinker, EmptyFirstFrameLeavesLaterTracksNumberedFromZero) {
    EXPECT_EQ(Run({Frame{0, {}}, Frame{1, {Blob{100, 100}}}, Frame{2, {Blob{102, 100}}}}),
              (Rows{Row(1, 0, 100, 100, 0), Row(2, 0, 102, 100, 0)}));
}

TEST_P(AnyLinker, NewTracksFollowInDetectionOrderAfterExistingIds) {
    EXPECT_EQ(Run({Frame{0, {Blob{100, 100}}},
                   Frame{1, {Blob{900, 900}, Blob{101, 100}, Blob{50, 700}}}}),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 101, 100, 0), Row(1, 1, 900, 900, 0),
                    Row(1, 2, 50, 700, 0)}));
}

TEST_P(AnyLinker, IsolatedAnimalsKeepOneTrackEachAndRowsComeInFrameAndIdOrder) {
    // Five animals far apart wander a few pixels a frame for 40 frames.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-4, 4);
    std::vector<std::pair<int, int>> at{{100, 100}, {400, 100}, {700, 100}, {100, 400}, {400, 400}};
    std::vector<Frame> frames;
    for (int f = 0; f < 40; ++f) {
        Frame frame{f, {}};
        for (auto& [x, y] : at) {
            x += step(rng);
            y += step(rng);
            frame.blobs.push_back(Blob{x, y});
        }
        frames.push_back(frame);
    }
    const auto rows = Parse(Run(frames));
    ASSERT_EQ(rows.size(), 5u * 40);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].frame, static_cast<long>(k / 5));
        EXPECT_EQ(rows[k].id, static_cast<int>(k % 5)); // the animal's number never changes
        EXPECT_EQ(rows[k].lost, 0);
    }
}

TEST_P(AnyLinker, NoTrackJumpsFartherThanTheTravelLimit) {
    // A jump of 35 px is beyond a travel limit of 28 and within one of 40.
    const std::vector<Frame> frames{Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{135, 100}}}};
    EXPECT_EQ(Run(frames, 28),
              (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 100, 100, 1), Row(1, 1, 135, 100, 0)}));
    EXPECT_EQ(Run(frames, 40), (Rows{Row(0, 0, 100, 100, 0), Row(1, 0, 135, 100, 0)}));

    // Crowded random frames: every detection a track takes lies within the limit of the
    // track's previous detection.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(50, 350);
    std::vector<Frame> crowd;
    for (int f = 0; f < 30; ++f) {
        Frame frame{f, {}};
        for (int k = 0; k < 25; ++k) {
            frame.blobs.push_back(Blob{coord(rng), coord(rng)});
        }
        crowd.push_back(frame);
    }
    std::map<int, ParsedRow> previous;
    for (const auto& r : Parse(Run(crowd, 20))) {
        const auto it = previous.find(r.id);
        if (it != previous.end() && r.lost == 0) {
            EXPECT_LT(std::hypot(r.x - it->second.x, r.y - it->second.y), 20.0)
                << "track " << r.id << " frame " << r.frame;
        }
        previous[r.id] = r;
    }
}

TEST_P(AnyLinker, FramesLeftOutAreSkipped) {
    if (!HonoursUsability()) {
        GTEST_SKIP() << "the live tracker tracks every frame that arrives";
    }
    // Frame 1 is spoiled (its blob far off) and frame 3 was never recorded: neither
    // leaves a row, and the animal keeps its track across them.
    FrameUsability usability;
    usability.bad.set(1);
    usability.recorded.emplace();
    for (const int f : {0, 1, 2, 4}) {
        usability.recorded->set(static_cast<std::size_t>(f));
    }
    const std::vector<Frame> frames{Frame{0, {Blob{100, 100}}}, Frame{1, {Blob{600, 600}}},
                                    Frame{2, {Blob{104, 100}}}, Frame{3, {Blob{700, 700}}},
                                    Frame{4, {Blob{108, 100}}}};
    EXPECT_EQ(Run(frames, 28, usability),
              (Rows{Row(0, 0, 100, 100, 0), Row(2, 0, 104, 100, 0), Row(4, 0, 108, 100, 0)}));
}

const auto kEveryLinker =
    ::testing::Values(&Make<LiveUnderTest>, &Make<RetrackUnderTest>, &Make<AssignmentUnderTest>);

INSTANTIATE_TEST_SUITE_P(BothTrackers, TrackerBehaviour,
                         ::testing::Values(&Make<LiveUnderTest>, &Make<RetrackUnderTest>),
                         LinkerName);
INSTANTIATE_TEST_SUITE_P(EveryLinker, AnyLinker, kEveryLinker, LinkerName);

// Two animals that pass each other. In the first they cross within one step of each
// other; in the second they merge into one blob for three frames (the blob larger and
// between them) and part again. Animal A runs along y = 100, B along y = 104 or 110.
struct CrossingCase {
    const char* name;
    std::vector<Frame> frames;
};

std::vector<CrossingCase> Crossings() {
    std::vector<CrossingCase> cases;
    CrossingCase close{"CloseCrossing", {}};
    for (int f = 0; f < 6; ++f) {
        close.frames.push_back(Frame{f, {Blob{100 + 8 * f, 100}, Blob{140 - 8 * f, 104}}});
    }
    cases.push_back(close);
    CrossingCase merged{"MergedBlob", {}};
    for (int f = 0; f < 8; ++f) {
        const int ax = 100 + 6 * f, bx = 136 - 6 * f;
        if (f >= 2 && f <= 4) {
            merged.frames.push_back(Frame{f, {Blob{(ax + bx) / 2, 105, 60, 30, 14}}});
        } else {
            merged.frames.push_back(Frame{f, {Blob{ax, 100}, Blob{bx, 110}}});
        }
    }
    cases.push_back(merged);
    return cases;
}

// The track numbers each animal's own detections (not the merged blob) were given.
std::pair<std::set<int>, std::set<int>> NumbersOfAnimals(const Rows& rows) {
    std::set<int> a, b;
    for (const auto& r : Parse(rows)) {
        if (r.lost == 0 && r.y == 100) {
            a.insert(r.id);
        } else if (r.lost == 0 && (r.y == 104 || r.y == 110)) {
            b.insert(r.id);
        }
    }
    return {a, b};
}

TEST(Crossing, TheAssignmentLinkerKeepsBothNumbersWhereTheNearestRuleSwapsThem) {
    for (const auto& c : Crossings()) {
        const auto [assignedA, assignedB] =
            NumbersOfAnimals(AssignmentUnderTest().run(c.frames, 28, {}));
        EXPECT_EQ(assignedA, (std::set<int>{0})) << c.name;
        EXPECT_EQ(assignedB, (std::set<int>{1})) << c.name;
        // The fixture shows the fault: the nearest-first rule hands at least one animal
        // another number.
        const auto [nearestA, nearestB] =
            NumbersOfAnimals(RetrackUnderTest().run(c.frames, 28, {}));
        EXPECT_TRUE(nearestA.size() > 1 || nearestB.size() > 1) << c.name;
    }
}

TEST(Crossing, WhileMergedBothAnimalsKeepARowAndOneHasTheBlob) {
    // No new number is issued for the blob, and the animal without it is written at the
    // place it was last seen with its lost count, as the nearest-first trackers write a
    // lost track.
    std::map<long, std::vector<ParsedRow>> byFrame;
    for (const auto& r : Parse(AssignmentUnderTest().run(Crossings()[1].frames, 28, {}))) {
        byFrame[r.frame].push_back(r);
    }
    for (long f = 2; f <= 4; ++f) {
        const auto& rows = byFrame[f];
        ASSERT_EQ(rows.size(), 2u) << "frame " << f;
        EXPECT_EQ(rows[0].id, 0);
        EXPECT_EQ(rows[1].id, 1);
        EXPECT_EQ((rows[0].lost == 0) + (rows[1].lost == 0), 1) << "frame " << f;
    }
}

// Two animals, A along y = 100 from x = 100 and B along y = 104 from x = 160, each
// `travel(f)` pixels towards the other by frame f, meeting at frame 7; from frame 8 on
// the linker may have exchanged their numbers. Rows in ID order per frame.
// A body is given by its pixel count and, where known, its box (0 by 0: not known).
struct Body {
    int pix = 80, xSize = 0, ySize = 0;
};
std::vector<std::vector<TrailRow>> EncounterRows(bool exchangedAfterMeeting, int (*travel)(long),
                                                 Body bodyA, Body bodyB) {
    std::vector<std::vector<TrailRow>> frames;
    for (long f = 0; f < 16; ++f) {
        const bool exchanged = exchangedAfterMeeting && f >= 8;
        TrailRow a{f, exchanged ? 1 : 0, 100 + travel(f), 100,
                   0, bodyA.pix,         bodyA.xSize,     bodyA.ySize};
        TrailRow b{f, exchanged ? 0 : 1, 160 - travel(f), 104,
                   0, bodyB.pix,         bodyB.xSize,     bodyB.ySize};
        frames.push_back(a.Id < b.Id ? std::vector{a, b} : std::vector{b, a});
    }
    return frames;
}

// Through the repair, with and without the exchange, number 0 stays A's and 1 B's in
// every frame, and the rows of each frame stay in ID order.
void ExpectNumbersStayWithTheirAnimals(int (*travel)(long), Body bodyA, Body bodyB) {
    for (const bool exchanged : {true, false}) {
        auto frames = EncounterRows(exchanged, travel, bodyA, bodyB);
        RepairSwapsAtEncounters(frames, 28);
        for (const auto& rows : frames) {
            ASSERT_EQ(rows.size(), 2u);
            const std::string where =
                "frame " + std::to_string(rows[0].Frame) + (exchanged ? ", exchanged" : "");
            EXPECT_EQ(rows[0].Id, 0) << where;
            EXPECT_EQ(rows[0].Y, 100) << where;
            EXPECT_EQ(rows[1].Y, 104) << where;
        }
    }
}

// A head-on crossing of animals of the same size: each number keeps the straight path it
// had before the encounter.
TEST(SwapRepair, NumbersFollowTheirMotionThroughAnEncounter) {
    ExpectNumbersStayWithTheirAnimals([](long f) { return 4 * static_cast<int>(f); }, Body{},
                                      Body{});
}

// Animals that meet and both turn back the way they came: each one's straight
// continuation is the other's path after the encounter, so only their bodies say who is
// who: unlike pixel counts (60 and 100), or alike counts on bodies of unlike length (boxes
// of 24 and 14 pixels' length), as a long thin animal and a short thick one.
TEST(SwapRepair, AnimalsOfUnlikeBodyKeepTheirNumbersWhenTheyTurnWhileTouching) {
    const auto turnBack = [](long f) {
        return 4 * static_cast<int>(std::min(f, 7L) - std::max(f - 7, 0L));
    };
    ExpectNumbersStayWithTheirAnimals(turnBack, Body{60}, Body{100});
    ExpectNumbersStayWithTheirAnimals(turnBack, Body{80, 24, 4}, Body{80, 14, 4});
}

// k animals of alike size crawl straight into one knot at (300, 300) from directions
// spread evenly round it, meet in frame 7 and crawl on straight through it; from frame 8
// on the linker has passed each number on to the next animal round the knot (`passedOn`),
// or not. Rows in ID order per frame.
std::vector<std::vector<TrailRow>> PileUpRows(int k, bool passedOn) {
    const double pi = std::acos(-1.0);
    std::vector<std::vector<TrailRow>> frames;
    for (long f = 0; f < 18; ++f) {
        auto& rows = frames.emplace_back();
        for (int animal = 0; animal < k; ++animal) {
            const double heading = 2 * pi * animal / k, r = 4.0 * static_cast<double>(f - 7);
            const int id = passedOn && f >= 8 ? (animal + k - 1) % k : animal;
            rows.push_back(
                TrailRow{f, id, static_cast<int>(std::lround(300 + r * std::cos(heading))),
                         static_cast<int>(std::lround(300 + r * std::sin(heading))), 0, 80});
        }
        std::sort(rows.begin(), rows.end(),
                  [](const TrailRow& a, const TrailRow& b) { return a.Id < b.Id; });
    }
    return frames;
}

// Each number of a pile-up follows its animal's straight path through the knot. Where
// three or four animals meet and the linker passed every number on, no exchange of two
// numbers continues both paths, so decided pair by pair the evidence for each exchange
// is weak (one of two paths continued) and the numbers stay passed on; decided as one
// assignment of all, the paths continue exactly. A knot of six is past what is decided at
// once and is decided pair by pair, which leaves numbers the linker kept right as they are.
TEST(SwapRepair, APileUpIsDecidedAsOneAssignmentOfAllItsAnimals) {
    const struct {
        int animals;
        bool passedOn;
    } cases[] = {{3, true}, {4, true}, {3, false}, {6, false}};
    for (const auto& c : cases) {
        auto frames = PileUpRows(c.animals, c.passedOn);
        const auto truth = PileUpRows(c.animals, false);
        RepairSwapsAtEncounters(frames, 28);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            ASSERT_EQ(frames[f].size(), truth[f].size());
            for (std::size_t r = 0; r < frames[f].size(); ++r) {
                EXPECT_EQ(frames[f][r].Id, truth[f][r].Id);
                EXPECT_EQ(frames[f][r].X, truth[f][r].X)
                    << c.animals << " animals" << (c.passedOn ? ", passed on" : "") << ", frame "
                    << f << ", number " << r;
                EXPECT_EQ(frames[f][r].Y, truth[f][r].Y);
            }
        }
    }
}

// Through the repair, number 0 is in every frame the animal along y = 100.
void ExpectRepairGivesNumberZeroTheAnimalAtY100(std::vector<std::vector<TrailRow>> frames) {
    RepairSwapsAtEncounters(frames, 28);
    for (const auto& rows : frames) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Id, 0);
        EXPECT_EQ(rows[0].Y, 100) << "frame " << rows[0].Frame;
    }
}

// A still animal (60 pixels) and a larger one (100 pixels) that crawls past it: they
// touch, part for a frame, touch again while it passes, and the linker exchanged their
// numbers in the second touch. Both touches are one encounter: judged apart, the first
// would be decided on sizes taken after the exchange and move it to the wrong frame.
TEST(SwapRepair, TouchingAgainAfterPartingForAFrameIsOneEncounter) {
    const std::vector<int> crawlerX = {160, 156, 152, 148, 144, 140, 136, 140, 136, 132,
                                       128, 124, 120, 116, 112, 108, 104, 100, 96,  92};
    std::vector<std::vector<TrailRow>> frames;
    for (long f = 0; f < static_cast<long>(crawlerX.size()); ++f) {
        const bool exchanged = f >= 10;
        TrailRow still{f, exchanged ? 1 : 0, 130, 100, 0, 60};
        TrailRow crawler{f, exchanged ? 0 : 1, crawlerX[static_cast<std::size_t>(f)], 104, 0, 100};
        frames.push_back(exchanged ? std::vector{crawler, still} : std::vector{still, crawler});
    }
    ExpectRepairGivesNumberZeroTheAnimalAtY100(frames);
}

// A small animal (60 pixels) crawls into a large one (100 pixels) coming the other way
// and is hidden in their shared blob for five frames, written where it was last seen; when
// they part the linker has exchanged their numbers. The hidden animal is in the encounter
// though its last place lies further from the blob's centre than two touching animals.
TEST(SwapRepair, AnAnimalHiddenInAnothersBlobKeepsItsNumberWhenTheyPart) {
    std::vector<std::vector<TrailRow>> frames;
    for (long f = 0; f < 20; ++f) {
        const int step = 4 * static_cast<int>(f);
        TrailRow small{f, 0, 100 + step, 100, 0, 60, 12, 4};
        TrailRow large{f, 1, 160 - step, 104, 0, 100, 12, 4};
        if (f >= 6 && f <= 10) {
            small = TrailRow{f, 0, 120, 100, static_cast<int>(f) - 5, 60, 12, 4};
            large = TrailRow{f, 1, 131, 102, 0, 160, 30, 8};
        }
        if (f >= 11) {
            std::swap(small.Id, large.Id);
        }
        frames.push_back(small.Id == 0 ? std::vector{small, large} : std::vector{large, small});
    }
    ExpectRepairGivesNumberZeroTheAnimalAtY100(frames);
}

// A lone animal crawls along y = 100 at 3 pixels a frame as number 0. In frame 6 the
// detector cuts its body in two and number 0 takes the small part, or it is not found in
// frames 6 and 7; either way number 1 starts on its body and number 0 is never seen
// again. Number 0 then follows the animal throughout; number 1 keeps the small part only
// or is gone. A number started beside a track that goes on is another animal's and is
// left alone.
TEST(SwapRepair, ANumberStartedWhereALoneTrackEndsContinuesIt) {
    enum Case { kCut, kUnseen, kTrackGoesOn };
    for (const Case c : {kCut, kUnseen, kTrackGoesOn}) {
        std::vector<std::vector<TrailRow>> frames;
        for (long f = 0; f < 16; ++f) {
            const int x = 100 + 3 * static_cast<int>(f);
            auto& rows = frames.emplace_back();
            const int lost = f >= 6 ? static_cast<int>(f) - 5 : 0;
            if (c == kTrackGoesOn) {
                rows.push_back(TrailRow{f, 0, x, 100, 0, 80, 20, 6});
            } else if (c == kCut && f == 6) {
                rows.push_back(TrailRow{f, 0, x + 6, 100, 0, 25, 6, 5});
            } else if (c == kCut && f > 6) {
                rows.push_back(TrailRow{f, 0, 106 + 3 * 6, 100, lost, 25, 6, 5});
            } else if (c == kUnseen && f >= 6) {
                rows.push_back(TrailRow{f, 0, 100 + 3 * 5, 100, lost, 80, 20, 6});
            } else {
                rows.push_back(TrailRow{f, 0, x, 100, 0, 80, 20, 6});
            }
            if (f >= (c == kUnseen ? 8 : 6)) {
                rows.push_back(TrailRow{f, 1, c == kTrackGoesOn ? x : x - 2,
                                        c == kTrackGoesOn ? 112 : 100, 0, 80, 20, 6});
            }
        }
        const auto before = frames;
        RepairSwapsAtEncounters(frames, 28);
        const std::string name = c == kCut ? "cut" : c == kUnseen ? "unseen" : "goes on";
        if (c == kTrackGoesOn) {
            for (std::size_t f = 0; f < frames.size(); ++f) {
                ASSERT_EQ(frames[f].size(), before[f].size()) << name;
                for (std::size_t r = 0; r < frames[f].size(); ++r) {
                    EXPECT_EQ(frames[f][r].Id, before[f][r].Id) << name << ", frame " << f;
                    EXPECT_EQ(frames[f][r].Y, before[f][r].Y) << name << ", frame " << f;
                }
            }
            continue;
        }
        for (const auto& rows : frames) {
            ASSERT_FALSE(rows.empty()) << name;
            const long f = rows[0].Frame;
            const bool unseenHere = c == kUnseen && (f == 6 || f == 7);
            EXPECT_EQ(rows[0].Id, 0) << name << ", frame " << f;
            EXPECT_EQ(rows[0].LostCount == 0, !unseenHere) << name << ", frame " << f;
            if (!unseenHere) {
                EXPECT_NEAR(rows[0].X, 100 + 3 * f, 2) << name << ", frame " << f;
            }
            // Number 1 holds the small part and its lost rows after the cut, nothing else.
            const bool partLeft = c == kCut && f >= 6;
            ASSERT_EQ(rows.size(), partLeft ? 2u : 1u) << name << ", frame " << f;
            if (partLeft) {
                EXPECT_EQ(rows[1].Id, 1);
                EXPECT_EQ(rows[1].Pix, 25) << "frame " << f;
            }
        }
    }
}

// Two animals of the same size (some 85 pixels) from the simulator's crossing plate, as
// the linker numbered them, rightly: number 0 walks down into number 1's path, they touch
// in frame 11, part in frame 12, touch again, number 1 is hidden in their blob in frames
// 16-17, and they part with number 0 walking back up and number 1 standing. Continued
// across the whole encounter, the motions before it fit the exchanged paths better, as
// both turned; the parting right after the first touch shows that nothing was exchanged.
TEST(SwapRepair, TheFirstPartingSaysWhoIsWhoWhereBothTurnedLater) {
    struct Seen {
        int x, y, lost, pix, xSize, ySize;
    };
    const std::vector<std::pair<Seen, Seen>> seen = {
        {{661, 757, 0, 85, 17, 15}, {629, 765, 0, 83, 7, 23}},
        {{663, 759, 0, 84, 16, 17}, {628, 768, 0, 82, 6, 22}},
        {{665, 762, 0, 83, 11, 20}, {629, 772, 0, 84, 8, 22}},
        {{667, 765, 0, 85, 12, 20}, {630, 775, 0, 89, 9, 23}},
        {{669, 769, 0, 84, 14, 17}, {631, 778, 0, 83, 10, 22}},
        {{670, 772, 0, 87, 12, 20}, {633, 782, 0, 83, 18, 17}},
        {{671, 775, 0, 85, 8, 22}, {637, 785, 0, 83, 21, 12}},
        {{672, 778, 0, 82, 7, 22}, {640, 786, 0, 85, 22, 9}},
        {{671, 780, 0, 84, 14, 19}, {644, 786, 0, 87, 23, 11}},
        {{669, 782, 0, 82, 19, 13}, {644, 786, 1, 87, 23, 11}},
        {{663, 783, 0, 103, 29, 8}, {642, 783, 0, 63, 16, 13}},
        {{655, 784, 0, 87, 33, 7}, {651, 780, 0, 83, 34, 6}},
        {{658, 780, 0, 87, 19, 13}, {647, 784, 0, 87, 21, 12}},
        {{655, 778, 0, 87, 18, 15}, {649, 785, 0, 81, 18, 17}},
        {{653, 776, 0, 87, 15, 18}, {650, 786, 0, 91, 12, 21}},
        {{652, 772, 0, 86, 8, 26}, {648, 782, 0, 87, 8, 23}},
        {{651, 774, 0, 155, 13, 31}, {648, 782, 1, 87, 8, 23}},
        {{651, 772, 0, 136, 17, 28}, {648, 782, 2, 87, 8, 23}},
        {{655, 765, 0, 87, 19, 22}, {649, 777, 0, 78, 15, 18}},
        {{657, 762, 0, 83, 12, 20}, {647, 778, 0, 85, 19, 16}},
        {{659, 759, 0, 79, 11, 19}, {645, 779, 0, 83, 21, 12}},
        {{661, 756, 0, 82, 12, 19}, {644, 778, 0, 86, 15, 16}},
        {{661, 752, 0, 85, 7, 22}, {644, 777, 0, 88, 13, 14}},
        {{661, 749, 0, 79, 11, 20}, {643, 776, 0, 86, 23, 9}},
        {{660, 746, 0, 83, 15, 17}, {639, 775, 0, 80, 21, 10}},
        {{658, 744, 0, 85, 18, 14}, {636, 773, 0, 83, 14, 19}},
        {{656, 743, 0, 84, 19, 12}, {635, 770, 0, 83, 7, 23}},
        {{656, 743, 0, 86, 19, 13}, {636, 767, 0, 83, 11, 22}},
    };
    std::vector<std::vector<TrailRow>> frames;
    for (std::size_t f = 0; f < seen.size(); ++f) {
        auto& rows = frames.emplace_back();
        for (int id = 0; id < 2; ++id) {
            const Seen& s = id == 0 ? seen[f].first : seen[f].second;
            rows.push_back(
                TrailRow{static_cast<long>(f), id, s.x, s.y, s.lost, s.pix, s.xSize, s.ySize});
        }
    }
    RepairSwapsAtEncounters(frames, 28);
    for (std::size_t f = 0; f < seen.size(); ++f) {
        ASSERT_EQ(frames[f].size(), 2u);
        EXPECT_EQ(frames[f][0].Id, 0);
        EXPECT_EQ(frames[f][0].X, seen[f].first.x) << "frame " << f;
        EXPECT_EQ(frames[f][0].Y, seen[f].first.y) << "frame " << f;
    }
}

TEST(MinCostAssignment, AgreesWithTryingEveryChoice) {
    // Small random matrices with forbidden entries against an exhaustive search over
    // every partial one-to-one choice.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const int rows = std::uniform_int_distribution<int>(1, 4)(rng);
        const int columns = std::uniform_int_distribution<int>(1, 4)(rng);
        const double unmatched = std::uniform_int_distribution<int>(1, 60)(rng);
        std::vector<std::vector<double>> cost(static_cast<std::size_t>(rows),
                                              std::vector<double>(columns));
        for (auto& row : cost) {
            for (auto& c : row) {
                const int v = std::uniform_int_distribution<int>(-20, 100)(rng);
                c = v < 0 ? kForbidden : v;
            }
        }
        const auto total = [&](const std::vector<int>& choice) {
            double sum = 0;
            std::vector<bool> taken(static_cast<std::size_t>(columns), false);
            for (int r = 0; r < rows; ++r) {
                const int c = choice[static_cast<std::size_t>(r)];
                if (c < 0) {
                    sum += unmatched;
                    continue;
                }
                const double v = cost[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (v < 0 || taken[static_cast<std::size_t>(c)]) {
                    return -1.0;
                }
                taken[static_cast<std::size_t>(c)] = true;
                sum += v;
            }
            return sum +
                   unmatched * static_cast<double>(std::count(taken.begin(), taken.end(), false));
        };
        double best = -1;
        std::vector<int> choice(static_cast<std::size_t>(rows), -1);
        const auto search = [&](auto&& self, int r) -> void {
            if (r == rows) {
                const double t = total(choice);
                if (t >= 0 && (best < 0 || t < best)) {
                    best = t;
                }
                return;
            }
            for (int c = -1; c < columns; ++c) {
                choice[static_cast<std::size_t>(r)] = c;
                self(self, r + 1);
            }
        };
        search(search, 0);
        const auto found = MinCostAssignment(cost, unmatched);
        ASSERT_EQ(found.size(), static_cast<std::size_t>(rows));
        const double foundTotal = total(found);
        ASSERT_GE(foundTotal, 0) << "round " << round << ": a forbidden or shared column";
        ASSERT_DOUBLE_EQ(foundTotal, best) << "round " << round;
    }
}

TEST(TrackColour, PaletteRepeatsEverySixteenIds) {
    EXPECT_EQ(TrackColour(0), (Colour{0, 0, 0}));
    EXPECT_EQ(TrackColour(1), (Colour{255, 0, 0}));
    EXPECT_EQ(TrackColour(4), (Colour{192, 64, 128}));
    EXPECT_EQ(TrackColour(15), (Colour{0, 128, 192}));
    EXPECT_EQ(TrackColour(16), TrackColour(0));
    EXPECT_EQ(TrackColour(32000), TrackColour(0));
}

} // namespace
} // namespace nd::tracking

namespace nd::tracking {
namespace {

TEST(DetectionGrid, AgreesWithTheOrderedScanWheneverAMatchCanResult) {
    // Dense, sparse and clustered frames, travel limits with and without a fraction.
    std::mt19937 rng(7);
    for (const int spread : {60, 400, 1600}) {
        for (const double maxTravel : {1.0, 5.5, 28.0, 31.25, 200.0}) {
            for (int frame = 0; frame < 20; ++frame) {
                std::uniform_int_distribution<int> coord(1, spread);
                std::vector<DetectionRecord> detections(
                    static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 255)(rng)));
                for (auto& d : detections) {
                    d.X = coord(rng);
                    d.Y = coord(rng);
                }
                const DetectionGrid grid(detections, maxTravel);
                for (int probe = 0; probe < 50; ++probe) {
                    const int x = coord(rng);
                    const int y = coord(rng);
                    const Nearest scan = NearestDetection(detections, x, y);
                    const Nearest fast = grid.nearest(x, y);
                    const bool scanMatches = scan.detection >= 0 && scan.distance < maxTravel;
                    const bool fastMatches = fast.detection >= 0 && fast.distance < maxTravel;
                    ASSERT_EQ(scanMatches, fastMatches) << spread << " " << maxTravel;
                    if (scanMatches) {
                        ASSERT_EQ(scan.detection, fast.detection) << spread << " " << maxTravel;
                        ASSERT_EQ(scan.distance, fast.distance);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace nd::tracking

namespace nd::tracking {
namespace {

TEST(MatchFrame, NoIdsBeyondTheLastOne) {
    TrackTable table;
    table.tracks.resize(kMaxTrackId); // IDs 0 .. 31999 issued, all finished
    for (auto& t : table.tracks) {
        t.Lost = kLostLimit;
    }
    DetectionRecord a;
    a.X = 10;
    a.Y = 10;
    DetectionRecord b = a;
    b.X = 500;
    std::vector<TrailRow> rows;
    const auto outcome = MatchFrame(table, {a, b}, 7, 28, PredictionFilter{}, rows);
    EXPECT_EQ(outcome.newTracks, 1);
    EXPECT_EQ(outcome.droppedForIdLimit, 1);
    EXPECT_EQ(table.count(), kMaxTrackId + 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Id, kMaxTrackId);
}

} // namespace
} // namespace nd::tracking
