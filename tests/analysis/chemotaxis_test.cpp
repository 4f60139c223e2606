#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "analysis/chemotaxis.h"
#include "analysis/clump_file.h"
#include "analysis/tracking_report.h"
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

// A pile of five in the left spot that the detector kept out of the detections, and in
// the right spot a clump of three it split into two detections, beside one single animal
// in each side spot and two outside: per frame 12 animals, 6 of them left and 4 right,
// where the detections read 1 of 6 left and 3 of 6 right.
class ClumpCounting : public AcquisitionTest {
protected:
    void WritePlate(int lastFrame) {
        std::vector<Row> rows;
        std::vector<ClumpRecord> clumps;
        for (int f = 0; f <= lastFrame; ++f) {
            rows.push_back({f, 0, 61, 175});  // single, left
            rows.push_back({f, 1, 289, 175}); // single, right
            rows.push_back({f, 2, 285, 178}); // the clump of three, first part
            rows.push_back({f, 3, 293, 182}); // second part
            rows.push_back({f, 4, 175, 175}); // outside the spots
            rows.push_back({f, 5, 175, 100});
            clumps.push_back({f, 70, 170, 400, 0, 5});
            clumps.push_back({f, 289, 180, 190, 2, 3});
        }
        WriteTracks(rows);
        WriteFile(kClumpFile, EncodeClumpLines(clumps));
    }
    AnalysisSettings Chemotaxis(bool countClumps) const {
        AnalysisSettings s = Settings();
        s.ChemotaxisEnabled = true;
        s.SpotDiameterPct = 35;
        s.CountClumps = countClumps;
        return s;
    }
    std::string Report(const AnalysisSettings& s) {
        std::string path;
        const util::Status written =
            WriteTrackingReport(s, util::LocalDateTime{2025, 1, 31, 15, 2, 3}, &path);
        EXPECT_TRUE(written.ok()) << written.error();
        std::string text;
        {
            std::ifstream in(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } // closed before the removal, which Windows refuses on an open file
        std::filesystem::remove(path);
        return text;
    }
};

TEST_F(ClumpCounting, AClumpCountsTheAnimalsItHoldsInItsSpotAndInTheTotal) {
    WritePlate(20);
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(Chemotaxis(true), a).ok());
    ASSERT_EQ(a.blocks.size(), 1u);
    const BlockResult& r = a.blocks[0];
    // The standard columns stay counts of detections.
    EXPECT_EQ(r.SpotTotal, 21 * 6);
    EXPECT_EQ(r.SpotLeft, 21 * 1);
    EXPECT_EQ(r.SpotRight, 21 * 3);
    // In animals: the pile counts five, the split clump three (not its two parts).
    EXPECT_EQ(r.AnimalTotal, 21 * 12);
    EXPECT_EQ(r.AnimalLeft, 21 * 6);
    EXPECT_EQ(r.AnimalRight, 21 * 4);
    EXPECT_EQ(r.AnimalOrigin, 0);

    const auto lines = Lines(Report(Chemotaxis(true)));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[6], "Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/part];"
                        "Motility_Score;Rotation_index;Detections_Left;Detections_Right;"
                        "Detections_Origin;Spot_left_animals;Spot_right_animals;"
                        "Spot_origin_animals;[#AcquiredFrames]");
    const std::string row = lines[7];
    EXPECT_NE(row.find(";0.17;0.50;0.00;0.50;0.33;0.00; UNKNOWN"), std::string::npos) << row;
}

TEST_F(ClumpCounting, WithoutTheOptionTheReportIsAsBeforeAndTheFileIsNotRead) {
    WritePlate(20);
    const std::string withClumps = Report(Chemotaxis(false));
    std::filesystem::remove(acq_ / kClumpFile);
    EXPECT_EQ(Report(Chemotaxis(false)), withClumps);
    // Not even a damaged clump file matters then.
    WriteFile(kClumpFile, "not a clump\r\n");
    EXPECT_EQ(Report(Chemotaxis(false)), withClumps);
    // Without chemotaxis scoring there is nothing to count them in.
    AnalysisSettings plain = Chemotaxis(true);
    plain.ChemotaxisEnabled = false;
    EXPECT_EQ(Lines(Report(plain))[5].find("Spot_"), std::string::npos);
}

TEST_F(ClumpCounting, AClumpCountsInTheBlockOfItsFrame) {
    std::vector<Row> rows;
    for (int f = 0; f <= 130; ++f) {
        rows.push_back({f, 0, 61, 175});
        rows.push_back({f, 1, 175, 175});
    }
    WriteTracks(rows);
    WriteFile(kClumpFile, EncodeClumpLines({{100, 60, 180, 300, 0, 4}}));
    AnalysisSettings s = Chemotaxis(true);
    s.BinMinutes = 1;
    TrailAnalysis a;
    ASSERT_TRUE(AnalyzeTrails(s, a).ok());
    ASSERT_EQ(a.blocks.size(), 3u);
    EXPECT_EQ(a.blocks[0].AnimalTotal, a.blocks[0].SpotTotal);
    EXPECT_EQ(a.blocks[1].AnimalTotal, a.blocks[1].SpotTotal + 4);
    EXPECT_EQ(a.blocks[1].AnimalLeft, a.blocks[1].SpotLeft + 4);
    EXPECT_EQ(a.blocks[2].AnimalLeft, a.blocks[2].SpotLeft);
}

TEST_F(ClumpCounting, ADamagedClumpFileStopsTheCountNamingFileAndLine) {
    WritePlate(20);
    WriteFile(kClumpFile, "3;70;170;400;0;5\r\n3;70;x;400;0;5\r\n");
    TrailAnalysis a;
    const util::Status o = AnalyzeTrails(Chemotaxis(true), a);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(KindOf(o), FailureKind::MalformedInput);
    EXPECT_NE(o.error().find((acq_ / kClumpFile).string() + ": line 2: expected"),
              std::string::npos)
        << o.error();
}

TEST(ClumpFile, LinesReadBackAndBadOnesAreNamed) {
    const std::vector<ClumpRecord> clumps = {{0, 1, 2, 300, 0, 4}, {16777215, 32767, 9, 50, 2, 3}};
    const std::string text = EncodeClumpLines(clumps);
    EXPECT_EQ(text, "0;1;2;300;0;4\r\n16777215;32767;9;50;2;3\r\n");
    // A last line still being written is left for the next read.
    auto back = ParseClumpText(text + "5;1;2", "c.txt");
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].frame, 16777215);
    EXPECT_EQ((*back)[1].parts, 2);
    EXPECT_EQ((*back)[1].animals, 3);
    for (const char* bad : {"1;2;3;4;5\n", "1;2;3;4;5;0\n", "1;2;3;4;5;6;7\n", "1;-2;3;4;5;6\n",
                            "1;2;3;4;5;6x\n", ";2;3;4;5;6\n"}) {
        auto parsed = ParseClumpText(bad, "c.txt");
        ASSERT_FALSE(parsed.ok()) << bad;
        EXPECT_EQ(parsed.error().rfind("c.txt: line 1: expected frame;x;y;pixels;parts;animals", 0),
                  0u)
            << parsed.error();
    }
}

} // namespace
} // namespace nd::analysis::testing
