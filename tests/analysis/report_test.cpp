/*
 * Checks the text that reporting writes for one acquisition and for a joint table of several,
 * mostly line by line. The tests built on AcquisitionTest put track rows and logs in an
 * acquisition folder, run a report writer at the fixed moment kNow, then read the file back
 * through Slurp and Lines. The joint tests use the same measured figures, now as one row per
 * acquisition. Non-zero speeds and distances go back to the single track that Mover builds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "analysis/joint_report.h"
#include "analysis/report_text.h"
#include "analysis/tracking_report.h"
#include "analysis_fixture.h"
#include "util/numbers.h"

namespace nd::analysis::testing {
namespace {

// A fixed moment makes file names and date lines predictable: report20250131_150203 and 2025/01/31
// 15:02:03.
const util::LocalDateTime kNow{2025, 1, 31, 15, 2, 3};

// Binary mode keeps the CRLF line ends as they are on disk. A file that can't be opened reads as
// an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Track 0 moving 20 px per frame on frames 0...11: 19.1 mm in 11 steps.
std::vector<Row> Mover() {
    // One frame counts as one second, so the expected speed is 19.1 / 11 = 1.736 mm/s.
    std::vector<Row> rows;
    for (int f = 0; f <= 11; ++f) {
        rows.push_back({f, 0, 100 + 20 * f, 100});
    }
    return rows;
}

TEST(AcquisitionIdentity, FromFolderName) {
    struct Case {
        const char* path;
        const char* name;
        const char* date;
        const char* time;
    };
    // The name starts after the first 14 characters of the last folder name, so underscores and
    // brackets inside it survive, and a trailing backslash is tolerated. The last two rows are too
    // short: separators are still put in and missing digits left out, so 2025013 gives 2025-01-3
    // and a time of just a colon.
    const Case cases[] = {
        {"/p/proj/20250131_1405_exp_1_[3]_Station3[30m]", "exp_1_[3]_Station3[30m]", "2025-01-31",
         "14:05"},
        {"C:\\inst\\proj\\20250131_1405_a_[1]_Station1\\", "a_[1]_Station1", "2025-01-31", "14:05"},
        {"/p/2025013", "", "2025-01-3", ":"},
        {"/p/20250131_14", "", "2025-01-31", "14:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AcquisitionNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(AcquisitionDateOf(c.path), c.date) << c.path;
        EXPECT_EQ(AcquisitionTimeOf(c.path), c.time) << c.path;
    }
}

using TrackingReport = AcquisitionTest;

// Without a single track the report is still written: the figures are zero except for a motility
// score of 1.00, and the trail section is a bare title. Both options are on so that their columns
// show up too.
TEST_F(TrackingReport, HeaderOnlyTracksWithChemotaxisAndTurning) {
    WriteTracksText("FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n");
    AnalysisSettings s = Settings();
    s.TurningEnabled = true;
    s.ChemotaxisEnabled = true;
    s.SpotDiameterPct = 35;
    std::string path;
    ASSERT_TRUE(WriteTrackingReport(s, kNow, &path).ok());
    EXPECT_EQ(path, acq_.string() + "report20250131_150203.csv");
    const std::vector<std::string> expected = {
        "\"Report File\"",
        "\"2025/01/31 15:02:03\"",
        "\"" + acq_.string() + "\"",
        "\"Analysis area[mm]\";35.0",
        "\"Chemotaxis ON: 2LR_Spots+1Bottom_Origin\";\"Circle_diameter:\";35%",
        "",
        "Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/"
        "part];Motility_Score;Rotation_index;"
        "Trajectory turning "
        "Rate[DeltaDegrees/mm];Detections_Left;Detections_Right;Detections_Origin;"
        "[#AcquiredFrames]",
        "5;0;0.000;0.00;1.00;0.00;0.00;0.00;0.00;0.00; UNKNOWN",
        "",
        "",
        "Particle trails:",
    };
    EXPECT_EQ(Lines(Slurp(path)), expected);
    // The same second again: the "b" name; the first report stays.
    ASSERT_TRUE(WriteTrackingReport(s, kNow, &path).ok());
    EXPECT_EQ(path, acq_.string() + "report20250131_150203b.csv");
    EXPECT_TRUE(std::filesystem::exists(acq_.string() + "report20250131_150203.csv"));
}

TEST_F(TrackingReport, DecimalCommaAndOtherSpacer) {
    util::SetSystemDecimalSeparator(',');
    WriteTracks(Mover());
    // The fourth line is the run length in minutes: 1 minute expects 60 frames, and 57 OK lines
    // make 57/60 = 95%.
    WriteFile("rundata.dat", "a\r\nb\r\nc\r\n1\r\n");
    std::string log;
    for (int i = 0; i < 57; ++i) {
        log += std::to_string(i) + ":OK\r\n";
    }
    WriteFile("speed_test.csv", log);
    AnalysisSettings s = Settings();
    s.Spacer = "\t";
    // 35.25 has an exact binary form and lies halfway between two results, so rounding half to
    // even gives 35,2.
    s.PlateSizeMm = 35.25;
    std::string path;
    ASSERT_TRUE(WriteTrackingReport(s, kNow, &path).ok());
    const auto lines = Lines(Slurp(path));
    // With chemotaxis off its head line is absent, which moves the data row from index 7 up to 6.
    // The trail table then ends with the one track at index 12.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[3], "\"Analysis area[mm]\"\t35,2");
    EXPECT_EQ(lines[6], "5\t1\t1,736\t19,10\t1,00\t0,00\t 95%[57/60]");
    EXPECT_EQ(lines[11], "#id\tdistance[mm]\t#frames\tspeed[mm/s]\tRotationIndex");
    // Table figures drop trailing zeros, so the distance is 19,1 here but 19,10 in the data row
    // above.
    EXPECT_EQ(lines[12], "0\t19,1\t11\t1,736\t0");
}

// The joint file is named by ReportName plus .csv and lies in root_. Each run adds to it, so the
// rows stand in the order of the calls.
TEST_F(TrackingReport, JointRowsAppended) {
    WriteTracks(Mover());
    AnalysisSettings s = Settings();
    s.ReportName = "jointreport20250131_150203";
    s.OutputMode = 1;
    ASSERT_TRUE(WriteTrackingReport(s, kNow).ok());
    // Mode 2 gives the long row: distance, rotation, turning and the three detection figures join
    // in, and the particle count gets a leading space.
    s.OutputMode = 2;
    s.TurningEnabled = true;
    s.ChemotaxisEnabled = true;
    s.SpotDiameterPct = 35;
    ASSERT_TRUE(WriteTrackingReport(s, kNow).ok());
    s.OutputMode = 3; // no such mode: nothing is appended
    ASSERT_TRUE(WriteTrackingReport(s, kNow).ok());
    const std::vector<std::string> expected = {
        "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\";1;1.736;1.00; UNKNOWN",
        "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\"; 1;1.736;19.10;1.00;0.00;0.00;0.00;0.00;0.00; "
        "UNKNOWN",
    };
    EXPECT_EQ(Lines(Slurp((root_ / "jointreport20250131_150203.csv").string())), expected);
}

TEST_F(TrackingReport, MissingTrackFileWritesNoReport) {
    // Starts non-empty, so the check below proves that the failed call cleared it.
    std::string path = "x";
    const util::Status o = WriteTrackingReport(Settings(), kNow, &path);
    EXPECT_EQ(KindOf(o), FailureKind::MissingTrackFile);
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(std::filesystem::exists(acq_.string() + "report20250131_150203.csv"));
}

// Lapses come out in rising order without duplicates and after a leading space; 0 is kept like
// other values.
TEST(JointReport, LapseText) {
    EXPECT_EQ(WorkbenchLapseText({5, 1, 5}), " 1 & 5");
    EXPECT_EQ(WorkbenchLapseText({3}), " 3");
    EXPECT_EQ(WorkbenchLapseText({5, 0}), " 0 & 5");
}

// Turning and chemotaxis stay set throughout, so differences come from the kind alone: the short
// form drops both, the full form shows both, and the screen form shows the spots without the
// turning column and ends with an extra blank line.
TEST(JointReport, HeaderKinds) {
    JointHeader h;
    h.folderText = "/inst/proj";
    h.lapseText = " 1 & 5";
    h.turning = true;
    h.chemotaxis = true;
    h.diameterText = "60";
    const std::string top =
        "\"Report File\";\"2025/01/31 15:02:03\"\r\n\"Folder\";\"/inst/proj\"\r\n"
        "\"Acquisition Lapse[m]\";\" 1 & 5\"\r\n";
    const std::string chemo =
        "\"Chemotaxis ON: 2LR_Spots+1Bottom_Origin\";\"Circle_diameter:\";60%\r\n";
    const std::string full =
        "Acq_Name;Acq_Date;Acq_Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/worm];"
        "Motility_Score;Rotation Index";
    const std::string spots = ";Detections_Left;Detections_Right;Detections_Origin";

    h.kind = JointKind::WorkbenchShort;
    EXPECT_EQ(JointHeaderText(h, kNow),
              top + "\r\nAcq_Name;Acq_Date;Acq_Time;#Particles;Average_speed[mm/s];Motility_Score;"
                    "[#AcquiredFrames]\r\n");
    h.kind = JointKind::WorkbenchFull;
    EXPECT_EQ(JointHeaderText(h, kNow), top + chemo + "\r\n" + full +
                                            ";Trajectory turning Rate[DeltaDegrees/mm]" + spots +
                                            ";[#AcquiredFrames]\r\n");
    h.kind = JointKind::Screen;
    EXPECT_EQ(JointHeaderText(h, kNow),
              top + chemo + "\r\n" + full + spots + ";[#AcquiredFrames]\r\n\r\n");
}

using JointFile = AcquisitionTest;

TEST_F(JointFile, RowsInOrderSkippingMissingTracks) {
    WriteTracks(Mover());
    const auto micro = project_ / "20250201_0900_m_[2]_Station2";
    const auto empty = project_ / "20250201_0910_e_[3]_Station3";
    std::filesystem::create_directories(micro);
    std::filesystem::create_directories(empty);
    std::ofstream(micro / "resmicro.txt", std::ios::binary) << "0;m 7\r\n";

    // The first entry's folder has no track file, the second has the moving track, and the third
    // takes its figure, 7, from resmicro.txt. The gap comes first to show that later entries are
    // still written.
    std::vector<JointEntry> entries(3);
    entries[0].settings = Settings();
    entries[0].settings.AcquisitionPath = empty.string();
    entries[1].settings = Settings();
    entries[2].settings = Settings();
    entries[2].settings.AcquisitionPath = micro.string();
    entries[2].microbeam = true;
    for (auto& e : entries) {
        e.settings.OutputMode = 2;
    }
    JointHeader h;
    h.kind = JointKind::Screen;
    h.folderText = "/inst/proj";
    h.lapseText = "5";
    const std::string path = (project_ / "jointreport20250131_150203.csv").string();
    std::vector<std::string> skipped;
    ASSERT_TRUE(WriteJointReport(path, h, entries, kNow, skipped).ok());
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("Worm tracks file not found"), std::string::npos);
    const auto lines = Lines(Slurp(path));
    // Five head lines plus the blank line of the screen form, then two rows: the skipped entry
    // leaves no trace in the file.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6],
              "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\"; 1;1.736;19.10;1.00;0.00; UNKNOWN");
    EXPECT_EQ(lines[7], "\"m_[2]_Station2\";\"2025-02-01\";\"09:00\";7");
}

// A missing track file is skipped, but a malformed one fails the whole joint report. Here the row
// without a semicolon is the bad one; 0;1;2 is accepted, as missing fields read as 0.
TEST_F(JointFile, MalformedAcquisitionWritesNothing) {
    WriteTracksText("header\r\n0;1;2\r\nbad\r\n");
    std::vector<JointEntry> entries(1);
    entries[0].settings = Settings();
    entries[0].settings.OutputMode = 1;
    const std::string path = (root_ / "jointreport.csv").string();
    std::vector<std::string> skipped;
    EXPECT_EQ(KindOf(WriteJointReport(path, JointHeader{}, entries, kNow, skipped)),
              FailureKind::MalformedInput);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace nd::analysis::testing
