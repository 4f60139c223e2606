/*
 * Runs AnalyzeTrails on small made-up track files and checks the block figures it returns, the
 * trail table and turning trace it writes, and what is left on disk after a failure. A typical
 * test builds rows in frame order, writes them to the acquisition folder, runs the analysis and
 * reads particle_trails.csv back. Time is cut into blocks of BinMinutes at one frame per second,
 * so frame numbers decide which block a row belongs to and when that block gets its table section.
 * The helpers for headings, bit counts, rounding, run length and acquired frames are also tested
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "analysis/trail_analysis.h"
#include "analysis_fixture.h"
#include "store/run_files.h"
#include "tracking/live_tracker.h"

namespace nd::analysis::testing {
namespace {

using Analysis = AcquisitionTest;

// A track moving 20 px per frame to the right (2 mm at 10 px/mm), frames 0...last.
std::vector<Row> Mover(int id, int last, int y = 100) {
    std::vector<Row> rows;
    for (int f = 0; f <= last; ++f) {
        rows.push_back({f, id, 100 + 20 * f, y});
    }
    return rows;
}

// Puts two tracks into one file in frame order, which matters because rows close blocks as their
// frames pass. The stable sort keeps rows of a ahead of rows of b within a frame.
std::vector<Row> Merge(std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::stable_sort(a.begin(), a.end(),
                     [](const Row& x, const Row& y) { return x.frame < y.frame; });
    return a;
}

TEST_F(Analysis, MovingAndStillTrackGiveExactMeasures) {
    // Track 0 moves; its first counted step is half of the first smoothed gap, then the
    // smoothed position trails by 40 px and every midpoint step is 20 px = 2 mm:
    // 0 + 1.5 + 1.75 + 1.9 + 1.95 + 6 x 2.0 = 19.1 mm in 11 steps.
    // Track 1 sits still and flips four shape bits against its first row on every row.
    std::vector<Row> still;
    for (int f = 0; f <= 11; ++f) {
        // The last two values are the lost count and the shape. 15 against 0 differs in four bits,
        // so the table shows a rotation of 4 for this track, and the mean with the mover's 0 is 2.
        still.push_back({f, 1, 200, 200, 0, f == 0 ? 15 : 0});
    }
    WriteTracks(Merge(Mover(0, 11), still));
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    ASSERT_EQ(a.lastBlock, 0);
    ASSERT_EQ(a.blocks.size(), 1u);
    const BlockResult& r = a.blocks[0];
    EXPECT_EQ(r.Particles, 2);
    // Block figures are means over both tracks, the still one included: 19.1 / 2 = 9.55 mm and
    // 1.736 / 2 = 0.868 mm/s.
    EXPECT_NEAR(r.TravelledDistance, 19.1 / 2, 1e-9);
    EXPECT_NEAR(r.AvgSpeed, (19.1 / 11) / 2, 1e-9);
    EXPECT_NEAR(r.StillFraction, 0.5, 1e-12);
    EXPECT_NEAR(r.RotationIndex, 2.0, 1e-12);
    EXPECT_EQ(a.acquiredFramesText, " UNKNOWN");
    const auto lines = Lines(ReadFile("particle_trails.csv"));
    const std::vector<std::string> expected = {
        "Particle trails:",  "#block0",    "#id;distance[mm];#frames;speed[mm/s];RotationIndex",
        "0;19.1;11;1.736;0", "1;0;11;0;4",
    };
    EXPECT_EQ(lines, expected);
    // A successful run leaves a .bak file beside the tracks. The turning trace is absent because
    // turning is off.
    EXPECT_TRUE(Exists("worm_trails.bak"));
    EXPECT_FALSE(Exists("particle_angle.csv"));
}

TEST_F(Analysis, TrackNeedsElevenRowsToBeCounted) {
    // Ten rows: placed plus nine steps, below the ten steps a counted track needs.
    std::vector<Row> rows = Merge(Mover(0, 9), Mover(1, 10, 300));
    rows.push_back({20, 2, 50, 50}); // single row, and it ends the block late enough to close it
    WriteTracks(rows);
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    const auto lines = Lines(ReadFile("particle_trails.csv"));
    // Two title lines, the column names and one track: IDs 0 and 2 have too few rows to be listed.
    // Track 1 makes one 2 mm step fewer than the 19.1 mm track, hence 17.1.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].substr(0, 5), "1;17.");
}

TEST_F(Analysis, AnchorRuleIgnoresWigglesWithinEightPointSevenFivePixels) {
    // Both tracks alternate between two positions; the anchor is the second row. A swing of
    // 8 px never leaves the 8.75 px circle, one of 9 px does.
    std::vector<Row> rows;
    // 21 rows give 20 steps, enough for both tracks to be listed, so a distance of 0 comes from
    // the anchor rule and not from a short track.
    for (int f = 0; f <= 20; ++f) {
        rows.push_back({f, 0, f % 2 == 0 ? 100 : 108, 100});
        rows.push_back({f, 1, f % 2 == 0 ? 200 : 209, 200});
    }
    WriteTracks(rows);
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    const auto lines = Lines(ReadFile("particle_trails.csv"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].substr(0, 4), "0;0;");
    EXPECT_NE(lines[4].substr(0, 4), "1;0;");
}

// One-minute blocks end at frames 60, 120, 180, 240 and 300. A track up to 300 fills block 4; one
// up to 250 reaches it with just frames 241 to 250, so the block exists but gets no section.
struct BoundaryCase {
    int lastFrame;
    int lastBlock;
    bool finalClosed; // block 4 has a table section
};

class BlockBoundaries : public AcquisitionTest,
                        public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(BlockBoundaries, OneMinuteBlocks) {
    const BoundaryCase c = GetParam();
    WriteTracks(Mover(0, c.lastFrame, 100));
    AnalysisSettings s = Settings();
    s.BinMinutes = 1;
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(s, a).ok());
    EXPECT_EQ(a.lastBlock, c.lastBlock);
    EXPECT_EQ(a.blocks.size(), static_cast<size_t>(c.lastBlock) + 1);
    const std::string table = ReadFile("particle_trails.csv");
    // A block closed by a later row has the short column names, while the one closed at the end of
    // the file has names with units. The heading therefore tells which way a block was closed.
    EXPECT_NE(table.find("#block3\r\n#id;distance;#frames;speed;rotation\r\n"), std::string::npos);
    const bool block4 =
        table.find("#block4\r\n#id;distance[mm];#frames;speed[mm/s];RotationIndex\r\n") !=
        std::string::npos;
    EXPECT_EQ(block4, c.finalClosed);
    // Speed is filled in when a block closes, so it stays 0 in an open one.
    EXPECT_EQ(a.blocks[4].AvgSpeed > 0, c.finalClosed);
    EXPECT_EQ(a.blocks[4].Particles, 1); // set on every new frame, closed or not
}

INSTANTIATE_TEST_SUITE_P(Frames, BlockBoundaries,
                         ::testing::Values(BoundaryCase{300, 4, true},
                                           BoundaryCase{250, 4, false}));

// The block limits are frames 60, 120 and 180. A row closes one block at most, however far it lies
// past the limit, so three rows are needed to catch up with frame 200.
TEST_F(Analysis, GapInFramesClosesOneEmptyBlockPerRow) {
    std::vector<Row> rows = Mover(0, 30);
    for (int f = 200; f <= 230; ++f) {
        rows.push_back({f, 0, 100 + 2 * f, 100});
    }
    WriteTracks(rows);
    AnalysisSettings s = Settings();
    s.BinMinutes = 1;
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(s, a).ok());
    // Row 200 closes block 0, row 201 block 1, row 202 block 2; block 3 runs to the end.
    EXPECT_EQ(a.lastBlock, 3);
    const std::string table = ReadFile("particle_trails.csv");
    for (const char* section : {"#block0\r\n#id;distance;", "#block1\r\n#id;distance;",
                                "#block2\r\n#id;distance;", "#block3\r\n#id;distance[mm];"}) {
        EXPECT_NE(table.find(section), std::string::npos) << section;
    }
    EXPECT_GT(a.blocks[0].AvgSpeed, 0);
    // Block 1 is closed by the row right after the one that opened it, so no track there reaches
    // ten steps and its averages stay 0.
    EXPECT_EQ(a.blocks[1].AvgSpeed, 0);
    EXPECT_GT(a.blocks[3].AvgSpeed, 0);
}

TEST_F(Analysis, TableOrderByFramesOrById) {
    // ID 0 has 12 steps, ID 1 has 20: by frames ID 1 comes first.
    WriteTracks(Merge(Mover(0, 12), Mover(1, 20, 300)));
    // The tracks are chosen so that the two orders are opposite: most steps first gives 1, 0 and
    // rising ID gives 0, 1.
    for (bool byFrames : {true, false}) {
        AnalysisSettings s = Settings();
        s.SortTracksByFrames = byFrames;
        TrailAnalysis a;
        ASSERT_TRUE(AnalyzeTrails(s, a).ok());
        const auto lines = Lines(ReadFile("particle_trails.csv"));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3][0], byFrames ? '1' : '0');
        EXPECT_EQ(lines[4][0], byFrames ? '0' : '1');
    }
}

// IDs below 32000 start afresh in a new block, so their steps count for that block alone. ID 32000
// carries its count across the boundary.
TEST_F(Analysis, NewBlockResetsIdsBelow32000Only) {
    std::vector<Row> rows;
    for (int f = 0; f <= 120; ++f) {
        rows.push_back({f, 5, 100, 100});
        rows.push_back({f, 32000, 200, 200});
    }
    WriteTracks(rows);
    AnalysisSettings s = Settings();
    s.BinMinutes = 1;
    s.SortTracksByFrames = false;
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(s, a).ok());
    const std::string table = ReadFile("particle_trails.csv");
    // Cutting the text here keeps rows of block 0 from matching. If the section is missing, substr
    // throws and the test fails.
    const std::string block1 = table.substr(table.find("#block1"));
    // ID 5 is placed afresh at frame 61 and steps on 62...120; ID 32000 keeps counting.
    EXPECT_NE(block1.find("\r\n5;0;59;0;0\r\n"), std::string::npos) << block1;
    EXPECT_NE(block1.find("\r\n32000;0;120;0;0\r\n"), std::string::npos) << block1;
}

// No row arrives, so no block section is written, but one zeroed block is still returned and
// blocks[lastBlock] stays a valid access.
TEST_F(Analysis, HeaderOnlyTrackFile) {
    WriteTracksText("FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n");
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    EXPECT_EQ(a.lastBlock, 0);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0].Particles, 0);
    EXPECT_EQ(ReadFile("particle_trails.csv"), "Particle trails:\r\n");
}

TEST_F(Analysis, LostRowsStepButAreNoDetections) {
    std::vector<Row> rows;
    for (int f = 0; f <= 20; ++f) {
        rows.push_back({f, 0, 100, 100, f % 2}); // every other row repeats a lost position
    }
    WriteTracks(rows);
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    EXPECT_EQ(a.blocks[0].Particles, 1); // round(10/20 + 0.25) = round(0.75)
    // All 20 rows after the first count as steps in the table, although ten of them are marked
    // lost; the mark affects the particle count alone.
    EXPECT_NE(ReadFile("particle_trails.csv").find("\r\n0;0;20;0;0\r\n"), std::string::npos);
}

TEST_F(Analysis, AreaWithoutWidthIsRefused) {
    WriteTracks(Mover(0, 11));
    AnalysisSettings s = Settings();
    // Both the width in pixels and the horizontal scale are zero here, which leaves nothing to
    // turn pixels into mm. The refusal comes before a table is written, and the message quotes the
    // area.
    s.AreaX2 = s.AreaX1;
    s.PxPerMmX = 0;
    TrailAnalysis a;
    const util::Status o = AnalyzeTrails(s, a);
    EXPECT_EQ(KindOf(o), FailureKind::BadSettings);
    EXPECT_NE(o.error().find("analysed area 0 0 0 350"), std::string::npos) << o.error();
    EXPECT_FALSE(Exists("particle_trails.csv"));
}

// The failure comes before output begins: neither a table nor a .bak file appears.
TEST_F(Analysis, MissingTrackFileWritesNothing) {
    TrailAnalysis a;
    const util::Status o = AnalyzeTrails(Settings(), a);
    EXPECT_EQ(KindOf(o), FailureKind::MissingTrackFile);
    EXPECT_NE(o.error().find("Worm tracks file not found"), std::string::npos);
    EXPECT_NE(o.error().find("worm_trails.csv"), std::string::npos);
    EXPECT_FALSE(Exists("particle_trails.csv"));
    EXPECT_FALSE(Exists("worm_trails.bak"));
}

// The expected line counts from 1 and includes the header, so row i of ManyRows, with i from 0,
// stands on line i + 2.
struct StopCase {
    const char* name;
    std::string tracks; // rows after the header
    int bin;
    const char* reason;
    int line;
};

// Rows of one still track, row i at frame first + i * num / den.
std::string ManyRows(int count, int first, int num, int den, int shapeFirst) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // The division is on integers: num 1 and den 2 put two rows on each frame. Rows after the
        // first have shape 0, so each differs from the first by the bits of shapeFirst.
        text += std::to_string(first + i * num / den) + ";7;100;100;0;30;6;6;" +
                std::to_string(i == 0 ? shapeFirst : 0) + "\r\n";
    }
    return text;
}

class Stops : public AcquisitionTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, MalformedInputStopsWithoutTables) {
    const StopCase c = GetParam();
    WriteTracksText("FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n" + c.tracks);
    for (bool turning : {true, false}) {
        // Old output is planted first because it must be gone after a failure, even the trace when
        // turning is off. A table left from an earlier run could pass for the result of this one.
        WriteFile("particle_trails.csv", "old table\r\n");
        WriteFile("particle_angle.csv", "old trace\r\n");
        AnalysisSettings s = Settings();
        s.BinMinutes = c.bin;
        s.TurningEnabled = turning;
        TrailAnalysis a;
        const util::Status o = AnalyzeTrails(s, a);
        EXPECT_EQ(KindOf(o), FailureKind::MalformedInput);
        EXPECT_NE(o.error().find(c.reason), std::string::npos) << o.error();
        EXPECT_NE(o.error().find("line " + std::to_string(c.line) + ":"), std::string::npos)
            << o.error();
        EXPECT_FALSE(Exists("particle_trails.csv"));
        EXPECT_FALSE(Exists("particle_angle.csv"));
        // The .part files must not stay behind either, so a stopped run leaves no half-written
        // output.
        EXPECT_FALSE(Exists("particle_trails.csv.part"));
        EXPECT_FALSE(Exists("particle_angle.csv.part"));
        EXPECT_TRUE(a.blocks.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stops,
    ::testing::Values(
        StopCase{"NoSeparator", "0;1;2;3;0;1;1;1;0\r\nabc\r\n", 5, "without \";\"", 3},
        StopCase{"EmptyLine", "0;1;2;3;0;1;1;1;0\r\n\r\n1;1;2;3;0;1;1;1;0\r\n", 5, "without", 3},
        StopCase{"IdAbove32000", "0;32001;2;3;0;1;1;1;0\r\n", 5, "ID outside", 2},
        StopCase{"NegativeId", "0;-1;2;3;0;1;1;1;0\r\n", 5, "ID outside", 2},
        StopCase{"XBeyond16Bits", "0;1;40000;3;0;1;1;1;0\r\n", 5, "X 40000 outside -32768...32767",
                 2},
        StopCase{"ShapeBeyond32Bits", "0;1;2;3;0;1;1;1;4294967296\r\n", 5, "SHAPE", 2},
        StopCase{"MoreThan100Blocks", ManyRows(101, 0, 61, 1, 0), 1, "more than 100 blocks", 102},
        StopCase{"StepsBeyond32767", ManyRows(32769, 1, 1, 2, 0), 600, "32767 steps", 32770},
        StopCase{"ShapeChangesBeyond32767", ManyRows(2050, 1, 1, 1, 0xFFFF), 60,
                 "32767 shape changes", 2050}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST_F(Analysis, FieldsReadAsLeadingNumbers) {
    // Missing fields read 0, text after a number is ignored, a decimal is rounded half to
    // even, a bare LF ends a line too.
    std::string text = "header\n";
    for (int f = 0; f <= 11; ++f) {
        // 0.5 rounds to ID 0, and 100.0 and 100abc both read as 100. The rows thus equal those of
        // Mover(0, 11), and the same table row is expected.
        text += std::to_string(f) + "x;0.5;" + std::to_string(100 + 20 * f) + ".0;100abc\n";
    }
    WriteTracksText(text);
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    EXPECT_EQ(Lines(ReadFile("particle_trails.csv"))[3], "0;19.1;11;1.736;0");
}

// The trace averages the last five positions. At frame 5 these are frames 1 to 5, x 110 to 150,
// mean 130; no earlier mean exists, so the previous position reads 0. At frame 6 the mean moves to
// 140, a step of 10 px or 1.00 mm.
TEST_F(Analysis, TurningTraceLines) {
    std::vector<Row> rows;
    for (int f = 0; f <= 12; ++f) {
        rows.push_back({f, 0, 100 + 10 * f, 500});
    }
    WriteTracks(rows);
    AnalysisSettings s = Settings();
    s.TurningEnabled = true;
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(s, a).ok());
    const auto lines = Lines(ReadFile("particle_angle.csv"));
    ASSERT_EQ(lines.size(), 9u); // header + frames 5...12
    EXPECT_EQ(lines[0], "n_frame;n_id;xpos_buffer(0-ypos_buffer(0);xpos_buffer(1-ypos_buffer(1);"
                        "xpos_buffer(2-ypos_buffer(2);"
                        "xpos_buffer(3-ypos_buffer(3);xpos_buffer(4-ypos_buffer(4);xpos_avrg;ypos_"
                        "avrg;prex_pos;prey_pos;"
                        "delta_distance[pix];delta_distance[mm];turning_angle[rad];turning_rate["
                        "rad];trace_turning_rate[rad]");
    EXPECT_EQ(lines[1],
              "5;0;110-500;120-500;130-500;140-500;150-500;130;500;0;0;0.00;0.00;0.00;0.00;0.00");
    EXPECT_EQ(
        lines[2],
        "6;0;120-500;130-500;140-500;150-500;160-500;140;500;130;500;10.00;1.00;0.00;0.00;0.00");
    // A straight track turns by nothing; its table row carries the turning column.
    const auto table = Lines(ReadFile("particle_trails.csv"));
    EXPECT_EQ(table[2], "#id;distance[mm];#frames;speed[mm/s];RotationIndex;Trajectory Turning "
                        "Rate[DeltaDegrees/mm]");
    EXPECT_EQ(table[3].substr(table[3].rfind(';')), ";0");
}

// Headings are angles of the step in radians, on either side of the pi line.
TEST(Heading, Quadrants) {
    const double pi = std::acos(-1.0);
    struct Case {
        double dx, dy, heading;
    };
    // Two edge cases matter here: a step straight to the left gives +pi and not -pi, and no step
    // at all gives 0.
    const Case cases[] = {
        {0, 0, 0},      {-1, 0, pi},           {0, 5, pi / 2},      {0, -5, -pi / 2},
        {1, 1, pi / 4}, {-1, -1, -3 * pi / 4}, {-1, 1, 3 * pi / 4}, {2, -2, -pi / 4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Heading(c.dx, c.dy), c.heading, 1e-12) << c.dx << "," << c.dy;
    }
}

// Wrapping uses 3.1416 for pi, so a full turn is 6.2832: -6 becomes 0.2832, which the exact pi
// would miss at this tolerance. The limit 3.1416 itself is left as it is.
TEST(Heading, TurnWrapsAcrossThePiLine) {
    EXPECT_NEAR(WrapTurn(-3.0 - 3.0), 0.2832, 1e-12);
    EXPECT_NEAR(WrapTurn(3.0 + 3.0), -0.2832, 1e-12);
    EXPECT_EQ(WrapTurn(3.1416), 3.1416);
    EXPECT_EQ(WrapTurn(-1.0), -1.0);
}

// One track through the live figures and through the report's pass: the movement rule is
// one, so distance, steps and speed agree.
TEST_F(Analysis, LiveFiguresAndReportShareTheMovementRule) {
    std::vector<Row> rows;
    tracking::LiveMotion live;
    for (int f = 0; f < 40; ++f) {
        // Moving with a wobble for 25 frames, then resting near the last place.
        const int x = f < 25 ? 100 + 6 * f + (f % 3) * 2 : 250 + f % 2;
        const int y = f < 25 ? 100 + 2 * f - (f % 4) : 150;
        rows.push_back({f, 0, x, y});
        // The live side gets the same positions in the same order, with 10 px per mm on both axes
        // to match the scale of the report.
        tracking::UpdateLiveMotion(live, x, y, f, 10, 10);
    }
    WriteTracks(rows);
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
    const auto lines = Lines(ReadFile("particle_trails.csv"));
    ASSERT_EQ(lines.size(), 4u);
    std::vector<std::string> fields;
    std::istringstream row(lines[3]);
    for (std::string field; std::getline(row, field, ';');) {
        fields.push_back(field);
    }
    ASSERT_EQ(fields.size(), 5u) << lines[3];
    // Rules out agreement at zero: 24 frames of about 6 px each come to more than 14 mm.
    EXPECT_GT(live.DistanceMm, 10);
    // The table holds rounded text, so the tolerances are half a unit of its last digit: two
    // decimals for distance, three for speed.
    EXPECT_NEAR(std::stod(fields[1]), live.DistanceMm, 0.005);
    EXPECT_EQ(std::stoi(fields[2]), live.Steps);
    EXPECT_NEAR(std::stod(fields[3]), live.Speed, 0.0005);
}

// Bit 16 and above are ignored: 0x10005 counts just the two bits of 5, and -1 counts 16, not 32.
TEST(BitChanges, CountsLowSixteenBits) {
    EXPECT_EQ(BitChanges(0), 0);
    EXPECT_EQ(BitChanges(0xFFFF), 16);
    EXPECT_EQ(BitChanges(0x10000 | 0x5), 2);
    EXPECT_EQ(BitChanges(-1), 16);
}

// 0.125 is an exact tie and goes to the even 0.12. 0.175 is stored slightly below the tie, so it
// gives 0.17; multiplying by 100 first would round to 17.5 and end at 0.18. Trailing zeros are
// dropped, so 2.0 becomes 2.
TEST(RoundShortest, HalvesToEvenThenShortest) {
    EXPECT_EQ(RoundShortest(3.1, 2, '.'), "3.1");
    EXPECT_EQ(RoundShortest(2.0, 2, '.'), "2");
    EXPECT_EQ(RoundShortest(0.125, 2, '.'), "0.12");
    EXPECT_EQ(RoundShortest(0.175, 2, '.'), "0.17");
    EXPECT_EQ(RoundShortest(1.7363636, 3, ','), "1,736");
}

TEST_F(Analysis, AcquiredFramesTextExamples) {
    struct Case {
        const char* log; // nullptr: no speed_test.csv
        int expected;
        const char* text;
    };
    // The case table below keeps a pointer into this string, so it must be complete before the
    // table is built and stay unchanged afterwards.
    std::string frames57;
    for (int i = 0; i < 57; ++i) {
        frames57 += std::to_string(i) + ":OK,1000ms\r\n";
    }
    // OK lines are counted against the expected number: 2/60 is 3.3, shown as 3%. In the last case
    // the line numbered 70 is no OK line, so it is passed over and does not end the reading.
    const Case cases[] = {
        {nullptr, 60, " UNKNOWN"},
        {"0:OK,1003ms\r\n1:fail,1000ms\r\n2:OK,998ms\r\n", 60, " 3%[2/60]"},
        {frames57.c_str(), 60, " 95%[57/60]"},
        // Reading stops at the first number that reaches E; skipped lines do not count.
        {"0:OK\r\n60:OK\r\n1:OK\r\n", 60, " 2%[1/60]"},
        {"0:OK\r\n70 fail:x\r\nno colon 99\r\n1:OK\r\n", 60, " 3%[2/60]"},
    };
    for (const Case& c : cases) {
        // Clears the log of the previous case; without this a nullptr case would not test a
        // missing file.
        std::filesystem::remove(acq_ / "speed_test.csv");
        if (c.log != nullptr) {
            WriteFile("speed_test.csv", c.log);
        }
        EXPECT_EQ(AcquiredFramesText(acq_.string(), c.expected), c.text);
    }
}

TEST_F(Analysis, RunLapseAndExpectedFrames) {
    struct Case {
        const char* line4; // nullptr: no rundata.dat
        int lapse;
        const char* text; // with one logged frame
    };
    // A run of n minutes expects 60 x n frames, so one frame is 1/180 for 3. Values such as 10, 0
    // and text fall back to 5 minutes. 0.4 reads as lapse 0, yet the expected count still uses
    // 300; 2.5 rounds half to even and gives 2.
    const Case cases[] = {
        {"3", 3, " 1%[1/180]"},   {"10", 5, " 0%[1/300]"},    {"0", 5, " 0%[1/300]"},
        {"abc", 5, " 0%[1/300]"}, {nullptr, 5, " 0%[1/300]"}, {"2 min", 2, " 1%[1/120]"},
        {"0.4", 0, " 0%[1/300]"}, {"2.5", 2, " 1%[1/120]"},
    };
    // A header without rows is enough here, because the acquired frames text does not depend on
    // the tracks.
    WriteTracksText("header\r\n");
    WriteFile("speed_test.csv", "0:OK\r\n");
    for (const Case& c : cases) {
        std::filesystem::remove(acq_ / "rundata.dat");
        if (c.line4 != nullptr) {
            WriteFile("rundata.dat", std::string("1.1.1.1\r\npath\r\n2025/01/31 14:05:00\r\n") +
                                         c.line4 + "\r\n0\r\n");
        }
        EXPECT_EQ(store::ReadRunLapse(acq_.string()), c.lapse) << (c.line4 ? c.line4 : "(none)");
        TrailAnalysis a;
        ASSERT_TRUE(AnalyzeTrails(Settings(), a).ok());
        EXPECT_EQ(a.acquiredFramesText, c.text) << (c.line4 ? c.line4 : "(none)");
    }
}

} // namespace
} // namespace nd::analysis::testing
