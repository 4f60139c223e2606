// The plate model: determinism, the behaviour of each kind of animal, the plate file.
#include "assay_spots.h"
#include "plate.h"
#include "plate_config.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace nd::sim;

namespace {

// Sets the animal count alone; length, speed, spread and the rest keep PlateConfig's defaults, so
// a test that needs another value changes it on the returned copy.
PlateConfig crawlers(int n) {
    PlateConfig s;
    s.worms = n;
    return s;
}

// Adds up the straight pieces between neighbouring body points, so a bent body measures slightly
// shorter than its true curve. A body with fewer than two points gives 0.
double bodyLength(const WormPose& p) {
    double len = 0;
    for (std::size_t i = 1; i < p.body.size(); ++i)
        len += std::hypot(p.body[i].x - p.body[i - 1].x, p.body[i].y - p.body[i - 1].y);
    return len;
}

} // namespace

TEST(SimPlate, SameSeedSameAnimalsAndGoingBackGivesTheSameState) {
    // a and b agree in every argument, while other differs from them in the seed alone, so any
    // difference in its animals comes from the seed.
    Plate a(crawlers(30), 42, 3), b(crawlers(30), 42, 3), other(crawlers(30), 43, 3);
    // advanceTo takes ticks, not seconds; tests that think in seconds multiply by kTicksPerSecond.
    a.advanceTo(600);
    b.advanceTo(900);
    b.advanceTo(600); // back in time: replays from the start
    other.advanceTo(600);
    const auto pa = a.poses(), pb = b.poses(), po = other.poses();
    ASSERT_EQ(pa.size(), 30u);
    int different = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        EXPECT_DOUBLE_EQ(pa[i].centre.x, pb[i].centre.x);
        EXPECT_DOUBLE_EQ(pa[i].centre.y, pb[i].centre.y);
        // The comparison is exact and adds 1 for each animal whose x differs at all. At least 26
        // of the 30 must differ, which leaves room for a few chance matches.
        different += pa[i].centre.x != po[i].centre.x;
    }
    EXPECT_GT(different, 25) << "another seed must give another plate";
}

TEST(SimPlate, CrawlersStayOnTheAgarMoveAtTheirSpeedAndKeepTheirLength) {
    PlateConfig config = crawlers(40);
    config.speedMmS = 0.2;
    Plate plate(config, 7, 1);
    double travelled = 0;
    auto last = plate.poses();
    int movingSamples = 0, samples = 0;
    // Steps of one second: 300 steps of 40 animals give 12000 samples.
    for (int s = 1; s <= 300; ++s) {
        plate.advanceTo(s * kTicksPerSecond);
        const auto now = plate.poses();
        for (std::size_t i = 0; i < now.size(); ++i) {
            const auto& p = now[i];
            // The centre may touch the wall radius, with 1e-9 for rounding, while each body point
            // below has to stay strictly inside the rim.
            ASSERT_LE(std::hypot(p.centre.x, p.centre.y), kWallRadiusMm + 1e-9);
            for (const auto& q : p.body)
                ASSERT_LT(std::hypot(q.x, q.y), kRimRadiusMm) << "a body crossed the rim";
            // The 20 % margin leaves room for animals of different lengths and for the straight
            // pieces cutting across the bends.
            EXPECT_NEAR(bodyLength(p), config.lengthMm, 0.2 * config.lengthMm);
            // Straight distance covered by the centre since the sample before. As samples are one
            // second apart, millimetres per sample are also mm/s, which is why travelled / samples
            // below is a speed.
            travelled += std::hypot(p.centre.x - last[i].centre.x, p.centre.y - last[i].centre.y);
            movingSamples += p.moving;
            ++samples;
        }
        // Moved on only after all animals are compared, so that each distance spans exactly one
        // second.
        last = now;
    }
    const double meanSpeed = travelled / samples;
    // The mean lies below the configured 0.2 mm/s when animals pause and turn, so the lower limit
    // is loose and the upper one sits just above 0.2.
    EXPECT_GT(meanSpeed, 0.08);
    EXPECT_LT(meanSpeed, 0.22);
    // Multiplied before dividing, because 6 / 10 alone is 0 in whole numbers: 12000 samples give a
    // limit of 7200.
    EXPECT_GT(movingSamples, samples * 6 / 10) << "crawlers mostly crawl";
    EXPECT_LT(movingSamples, samples) << "but they pause and turn now and then";
}

// A plate of mixed ages: the lengths fill the asked spread, wider than a synchronised
// population's, and the same seed still gives the same animals.
TEST(SimPlate, LengthsSpreadAsTheFileAsks) {
    // Sixty animals are enough for the shortest and longest to come near both ends of the range,
    // which the last two checks rely on.
    PlateConfig config = crawlers(60);
    config.lengthSpread = 0.2;
    double shortest = 1e9, longest = 0;
    for (const auto& p : Plate(config, 5, 2).poses()) {
        shortest = std::min(shortest, bodyLength(p));
        longest = std::max(longest, bodyLength(p));
    }
    EXPECT_GE(shortest, 0.8 * config.lengthMm - 1e-9);
    EXPECT_LE(longest, 1.2 * config.lengthMm + 1e-9);
    // A spread of 0.15, which a plate has unless asked otherwise, would stop at 0.85 and 1.15 of
    // the length. Passing 0.84 and 1.16 shows that the 0.2 set above is really used.
    EXPECT_LT(shortest, 0.84 * config.lengthMm) << "the small ones of a wider spread";
    EXPECT_GT(longest, 1.16 * config.lengthMm) << "the large ones of a wider spread";
}

TEST(SimPlate, ParalysedAndDeadAnimalsNeverMoveOffAndAreReportedStill) {
    PlateConfig config;
    // No crawlers, so the ten poses are only the five paralysed and the five dead animals.
    config.worms = 0;
    config.paralysed = 5;
    config.dead = 5;
    Plate plate(config, 3, 4);
    const auto start = plate.poses();
    plate.advanceTo(1200);
    const auto end = plate.poses();
    ASSERT_EQ(end.size(), 10u);
    for (std::size_t i = 0; i < end.size(); ++i) {
        EXPECT_NEAR(end[i].centre.x, start[i].centre.x, 1e-9);
        EXPECT_NEAR(end[i].centre.y, start[i].centre.y, 1e-9);
        EXPECT_FALSE(end[i].moving);
        EXPECT_EQ(end[i].speedMmS, 0.0);
    }
    // Paralysed animals still bend; dead ones do not.
    EXPECT_NE(end[0].body[0].x, start[0].body[0].x);
    // Relies on the order of poses(): the paralysed animals come first, so index 0 is one of them,
    // and the dead come last, so index 9 is one of those.
    EXPECT_DOUBLE_EQ(end[9].body[0].x, start[9].body[0].x);
}

TEST(SimPlate, ChemotaxisAnimalsStartAtTheOriginAndGatherAtTheSpot) {
    PlateConfig config = crawlers(60);
    config.chemotaxis = true;
    config.targetXMm = 10;
    config.targetYMm = 0;
    Plate plate(config, 11, 5);
    for (const auto& p : plate.poses())
        EXPECT_LT(std::hypot(p.centre.x, p.centre.y), 2.0);
    // 600 seconds, the 10 minutes named in the message below.
    plate.advanceTo(600 * kTicksPerSecond);
    int near = 0;
    for (const auto& p : plate.poses())
        near += std::hypot(p.centre.x - 10, p.centre.y) < 4.0;
    EXPECT_GT(near, 30) << "most animals should reach the spot within 10 minutes";
}

// The assay as the operator lays it out, on either side: every animal starts in the
// origin spot, the gathering share ends up piled in the attractant's spot (and so in
// the spot the analysis scores), the other side stays nearly empty.
TEST(SimPlate, AssayAnimalsLeaveTheOriginAndPileUpInTheChosenSideSpot) {
    using nd::analysis::Spot;
    // -1 stands for the left spot and 1 for the right, the same value that "assay = right" yields
    // in a plate file.
    for (const int side : {-1, 1}) {
        PlateConfig config = crawlers(40);
        config.speedMmS = 0.25;
        config.assaySide = side;
        // 0.75 of 40 animals makes 30 gatherers and leaves 10 that do not gather; the limits below
        // are built on these numbers.
        config.gatherShare = 0.75;
        Plate plate(config, 16, 6);
        // Counted before the first advanceTo, so this is the layout as the animals are put down.
        const SpotCounts start = countInSpots(config.spotPct, plate.poses());
        EXPECT_EQ(start.origin, 40) << side;
        EXPECT_EQ(start.left + start.right, 0) << side;
        plate.advanceTo(240 * kTicksPerSecond);
        const auto poses = plate.poses();
        const SpotCounts end = countInSpots(config.spotPct, poses);
        // Naming the counts by role rather than by side lets the same limits serve both passes of
        // the loop.
        const int chosen = side < 0 ? end.left : end.right;
        const int other = side < 0 ? end.right : end.left;
        EXPECT_GE(chosen, 25) << side << ": 30 gatherers, most of them there after 4 minutes";
        // 33 is the 30 gatherers plus at most three of the other ten that happen to be crossing
        // the spot.
        EXPECT_LE(chosen, 33) << side << ": the others do not gather";
        EXPECT_LE(other, 3) << side;
        // Piled up: the gatherers that arrived lie within a body length of the centre.
        const SpotEllipseMm target =
            spotEllipseMm(config.spotPct, side < 0 ? Spot::Left : Spot::Right);
        int piled = 0;
        for (const auto& p : poses)
            piled += std::hypot(p.centre.x - target.centre.x, p.centre.y - target.centre.y) < 1.0;
        EXPECT_GE(piled, 20) << side;
    }
}

// The simulator's spots are the analysis's: the centres and axes in mm map back onto the
// spot geometry the analysis computes for the detector's default window.
TEST(SimPlate, AssaySpotsAreTheAnalysisSpotsOnTheDefaultWindow) {
    using nd::analysis::Spot;
    // The first four numbers are the detector's default window and the last is the spot size in
    // percent, which must equal the 35 handed to the simulator's functions below.
    const auto g = nd::analysis::MakeSpotGeometry(335, 1170, 215, 1035, 35);
    const auto geo = assaySpotGeometry(35);
    EXPECT_EQ(geo.rx, g.rx);
    EXPECT_EQ(geo.ry, g.ry);
    EXPECT_EQ(geo.leftX, g.leftX);
    EXPECT_EQ(geo.originY, g.originY);
    const FrameGeometry f;
    const SpotEllipseMm right = spotEllipseMm(35, Spot::Right);
    EXPECT_NEAR(f.toPxX(right.centre.x), g.rightX, 1e-9);
    EXPECT_NEAR(f.toPxY(right.centre.y), g.rightY, 1e-9);
    // g.rx is the whole axis in pixels and halfX half an axis in mm, hence the division by two.
    EXPECT_NEAR(right.halfX * f.pxPerMm, g.rx / 2.0, 1e-9);
    // Inside at the rim's pixel, outside one pixel beyond it, as InSpot decides.
    const Point edge{(g.rightX + g.rx / 2.0 - f.centreX) / f.pxPerMm,
                     (g.rightY - f.centreY) / f.pxPerMm};
    EXPECT_TRUE(inAssaySpot(35, Spot::Right, edge));
    // 1.0 / f.pxPerMm is one pixel expressed in mm.
    EXPECT_FALSE(inAssaySpot(35, Spot::Right, {edge.x + 1.0 / f.pxPerMm, edge.y}));
    EXPECT_FALSE(inAssaySpot(35, Spot::Left, edge));
}

TEST(SimPlateFile, ReadsSectionsAndKeepsBuiltInPlatesElsewhere) {
    // The parser works on a set that is already filled, so whatever the text leaves out keeps its
    // built-in value.
    PlateSet plates = defaultPlates();
    const nd::util::Status parsed =
        parsePlateText("# test plates\n[station 2]\nworms = 3\nparalysed=1 # comment\n"
                       "dead = 2\nlength_mm = 1.2\nlength_spread = 0.2\nspeed_mm_s = 0.05\n"
                       "[station 8]\nchemotaxis = 1\ntarget_mm = -8.5, 2\nname = x y\n"
                       "[station 6]\nassay = right\ngather = 0.55\nspot_pct = 40\n",
                       "p.txt", plates);
    ASSERT_TRUE(parsed) << parsed.error();
    // Stations count from 1 and the set from 0: [station 2] lands in plates[1], [station 8] in
    // plates[7].
    EXPECT_EQ(plates[1].worms, 3);
    // This line of the text has no spaces round the equals sign and a comment behind the value;
    // neither may disturb the number.
    EXPECT_EQ(plates[1].paralysed, 1);
    EXPECT_EQ(plates[1].dead, 2);
    EXPECT_DOUBLE_EQ(plates[1].lengthMm, 1.2);
    EXPECT_DOUBLE_EQ(plates[1].lengthSpread, 0.2);
    EXPECT_DOUBLE_EQ(plates[7].lengthSpread, 0.15) << "a synchronised population unless asked";
    EXPECT_DOUBLE_EQ(plates[1].speedMmS, 0.05);
    EXPECT_TRUE(plates[7].chemotaxis);
    EXPECT_DOUBLE_EQ(plates[7].targetXMm, -8.5);
    EXPECT_EQ(plates[7].name, "x y");
    // Station 1 has no section in the text, so a fresh built-in set tells what it must still hold.
    EXPECT_EQ(plates[0].worms, defaultPlates()[0].worms);
    EXPECT_EQ(plates[5].assaySide, 1);
    EXPECT_DOUBLE_EQ(plates[5].gatherShare, 0.55);
    EXPECT_EQ(plates[5].spotPct, 40);
    EXPECT_EQ(plates[0].assaySide, 0) << "no built-in plate is an assay";
}

TEST(SimPlateFile, BadInputNamesTheLineAndChangesNothing) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"worms = 3\n", "p.txt, line 1: \"worms = 3\" comes before any"},
        {"[station 9]\n", "line 1: station 9 is outside 1..8"},
        {"[plate 1]\n", "line 1: expected a section"},
        {"[station 1]\nworms = many\n", "line 2: worms must be a whole number"},
        {"[station 1]\nworms = -1\n", "line 2: worms must be"},
        {"[station 1]\nspeed_mm_s = 0\n", "line 2: speed_mm_s must be a number above 0"},
        {"[station 1]\nlength_spread = 0.6\n", "line 2: length_spread must be a fraction 0..0.5"},
        {"[station 1]\nlength_spread = wide\n", "line 2: length_spread must be"},
        {"[station 1]\ncolour = red\n", "line 2: unknown key \"colour\""},
        {"[station 1]\nworms\n", "line 2: expected \"key = value\""},
        {"[station 1]\ntarget_mm = 30,0\n", "line 2: target_mm must be"},
        {"[station 1]\nassay = up\n", "line 2: assay must be none, left or right, not \"up\""},
        {"[station 1]\ngather = 1.5\n", "line 2: gather must be a share from 0 to 1"},
        {"[station 1]\ngather = -0.1\n", "line 2: gather must be a share"},
        {"[station 1]\nspot_pct = 0\n", "line 2: spot_pct must be a whole number 1..50"},
        {"[station 1]\nspot_pct = 51\n", "line 2: spot_pct must be"},
    };
    for (const auto& c : cases) {
        // A fresh set for every case, so that one bad text cannot colour the result of the next.
        PlateSet plates = defaultPlates();
        const nd::util::Status parsed = parsePlateText(c.text, "p.txt", plates);
        ASSERT_FALSE(parsed) << c.text;
        // The expected texts are only parts of the message, so wording outside them may change
        // without breaking the test.
        EXPECT_NE(parsed.error().find(c.expected), std::string::npos)
            << c.text << " gave: " << parsed.error();
        EXPECT_EQ(plates[0].worms, defaultPlates()[0].worms) << "a bad file must change nothing";
    }
    PlateSet plates = defaultPlates();
    const nd::util::Status loaded = loadPlateFile("/nonexistent/plates.txt", plates);
    ASSERT_FALSE(loaded);
    // Compared whole: a file that cannot be opened is reported by its path, without a line number.
    EXPECT_EQ(loaded.error(), "/nonexistent/plates.txt: cannot be opened");
}
