/*
 * Checks the chemotaxis spots from their geometry up to the counts of a whole analysis. The spot
 * sizes are a percentage of the analysed area, and points are then tested against a left, a right
 * and an origin spot. The last test writes tracks through the fixture and reads the counters of
 * the first block.
 */
#include <gtest/gtest.h>

#include "analysis/chemotaxis.h"
#include "analysis/trail_analysis.h"
#include "analysis_fixture.h"

namespace nd::analysis::testing {
namespace {

// rx and ry are full widths: 35 % of 770 and of 800. The left centre lies half a width inside the
// edge, 330 + 135 = 465, and the origin half a height above the bottom, 1000 - 140 = 860.
TEST(SpotGeometry, ReferenceArea) {
    const SpotGeometry g = MakeSpotGeometry(330, 1100, 200, 1000, 35);
    EXPECT_EQ(g.rx, 270); // 269.5 to even
    EXPECT_EQ(g.ry, 280);
    EXPECT_EQ(g.leftX, 465);
    EXPECT_EQ(g.leftY, 600);
    EXPECT_EQ(g.rightX, 965);
    EXPECT_EQ(g.rightY, 600);
    EXPECT_EQ(g.originX, 715);
    EXPECT_EQ(g.originY, 860);
}

TEST(InSpot, PointsAgainstTheThreeSpots) {
    struct Case {
        int area[4], diameter, x, y;
        bool left, right, ori;
    };
    const Case cases[] = {
        {{330, 1100, 200, 1000}, 35, 465, 600, true, false, false},
        {{330, 1100, 200, 1000}, 35, 331, 600, true, false, false},
        {{330, 1100, 200, 1000}, 35, 329, 600, false, false, false},
        {{330, 1100, 200, 1000}, 35, 715, 860, false, false, true},
        // Half of a square area: the side spots touch at the centre, the origin spot
        // reaches it too; boundary points count.
        {{0, 100, 0, 100}, 50, 50, 50, true, true, true},
        // No diameter: empty spots.
        {{330, 1100, 200, 1000}, 0, 330, 600, false, false, false},
    };
    for (const Case& c : cases) {
        const SpotGeometry g =
            MakeSpotGeometry(c.area[0], c.area[1], c.area[2], c.area[3], c.diameter);
        EXPECT_EQ(InSpot(g, "left", c.x, c.y), c.left) << c.x << "," << c.y << " D" << c.diameter;
        EXPECT_EQ(InSpot(g, "right", c.x, c.y), c.right) << c.x << "," << c.y << " D" << c.diameter;
        EXPECT_EQ(InSpot(g, "ori", c.x, c.y), c.ori) << c.x << "," << c.y << " D" << c.diameter;
        // A spot name other than the three gives false, wherever the point lies.
        EXPECT_FALSE(InSpot(g, "centre", c.x, c.y));
    }
}

using ChemotaxisCounting = AcquisitionTest;

TEST_F(ChemotaxisCounting, DetectionsPerSpotAndLostRowsIgnored) {
    // Area 0..350, D = 35: spots of 122 px; left centre (61, 175), right (289, 175),
    // origin (175, 289).
    std::vector<Row> rows;
    for (int f = 0; f <= 20; ++f) {
        rows.push_back({f, 0, 61, 175});
        rows.push_back({f, 1, 175, 289});
        rows.push_back({f, 2, 289, 175, 1}); // lost: repeated position inside the right spot
        rows.push_back({f, 3, 175, 175});
    }
    WriteTracks(rows);
    for (bool enabled : {true, false}) {
        AnalysisSettings s = Settings();
        s.ChemotaxisEnabled = enabled;
        s.SpotDiameterPct = enabled ? 35 : 0;
        TrailAnalysis a;
        ASSERT_TRUE(AnalyzeTrails(s, a).ok());
        const BlockResult& r = a.blocks[0];
        // 21 frames of 4 tracks are 84 rows, less 21 lost ones 63. The total includes track 3,
        // which lies in no spot.
        EXPECT_EQ(r.SpotTotal, enabled ? 63 : 0);
        EXPECT_EQ(r.SpotLeft, enabled ? 21 : 0);
        EXPECT_EQ(r.SpotRight, 0);
        EXPECT_EQ(r.SpotOrigin, enabled ? 21 : 0);
    }
}

} // namespace
} // namespace nd::analysis::testing
