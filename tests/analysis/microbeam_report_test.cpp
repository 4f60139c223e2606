/*
 * Checks the reports of microbeam recordings, made from an activity table (resmicro.txt) and 40 x
 * 40 event grids (microact.txt). The tests write both as text, let the code gather them into time
 * bins, and compare either the bins or the finished report lines. Block k begins at frame 10 * (k
 * - 1), which ties a grid to its minute. Activity and events are binned from separate files, so a
 * test may write one without the other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "analysis/microbeam_report.h"
#include "analysis/microbeam_table.h"
#include "analysis_fixture.h"

namespace nd::analysis::testing {
namespace {

using Microbeam = AcquisitionTest;

// A grid section of beamgrid for block k, every cell holding value.
std::string Section(int k, int value, const char* separator = "\\") {
    // The separator is a parameter because block names are written with a backslash or a slash,
    // and both must be read.
    std::string text =
        "Block[micro" + std::string(separator) + "m" + std::to_string(k) + ".bmp]\r\n";
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 40; ++c) {
            text += (c ? " " : "") + std::to_string(value);
        }
        text += "\r\n";
    }
    return text;
}

// Builds activity lines of a time in seconds, a name and a value. The blank before the value
// matters, as the reader takes the activity from behind it.
std::string Activity(std::initializer_list<std::pair<int, double>> lines) {
    std::string text;
    for (auto [t, v] : lines) {
        text += std::to_string(t) + ";m " + std::to_string(v) + "\r\n";
    }
    return text;
}

// Thirty blocks from 0 to 290 seconds all fall into the first five minutes. Their activity is 30 *
// 2.5 = 75, and a grid cell sums to 2 from block 1 plus 29 from the others, 31.
TEST_F(Microbeam, FiveMinuteReport) {
    std::string resmicro, microact;
    for (int k = 1; k <= 30; ++k) {
        resmicro += std::to_string(10 * (k - 1)) + ";m" + std::to_string(k) + " 2.5\r\n";
        microact += Section(k, k == 1 ? 2 : 1);
    }
    WriteFile("resmicro.txt", resmicro + "\r\n");
    WriteFile("microact.txt", microact);
    const util::LocalDateTime now{2025, 1, 31, 15, 2, 3};
    std::string path;
    ASSERT_TRUE(WriteMicrobeamReport(Settings(), now, &path).ok());
    EXPECT_EQ(path, (acq_ / "report20250131_150203.csv").string());
    const auto lines = Lines(ReadFile("report20250131_150203.csv"));
    // Eleven lines up to the block heading and 40 grid rows.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "\"Report File [Microbeam Mode]\"");
    EXPECT_EQ(lines[1], "\"2025/01/31 15:02:03\"");
    EXPECT_EQ(lines[2], "\"" + acq_.string() + "\"");
    EXPECT_EQ(lines[3], "\"Analysis area[mm]\";35.0");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Time[m];Activity_Value");
    EXPECT_EQ(lines[6], "5;75");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "Activity Events(XY_Array[40x40])");
    EXPECT_EQ(lines[10], "Block;5m");
    EXPECT_EQ(lines[11].substr(0, 9), "31;31;31;");
    // A second report in the same second goes to the "b" name.
    ASSERT_TRUE(WriteMicrobeamReport(Settings(), now, &path).ok());
    EXPECT_EQ(path, (acq_ / "report20250131_150203b.csv").string());
}

TEST_F(Microbeam, OneMinuteBins) {
    // T = 60 starts bin 1; a jump from 130 to 400 moves one bin only, the next line one more.
    WriteFile("resmicro.txt",
              Activity({{0, 1}, {50, 1}, {60, 10}, {130, 100}, {400, 1000}, {410, 5}}));
    // Block 7 (first frame 60) is the first one of bin 1.
    WriteFile("microact.txt", Section(6, 1) + Section(7, 3, "/"));
    AnalysisSettings s = Settings();
    s.BinMinutes = 1;
    MicroBins bins;
    ASSERT_TRUE(ComputeMicroBins(s, true, bins).ok());
    EXPECT_EQ(bins.LastBin, 4);
    // The lines at 0 and 50 seconds share bin 0, 1 + 1 = 2. The line at 400 seconds belongs to
    // minute 6 but lands in bin 3, and the one at 410 seconds in bin 4.
    EXPECT_EQ(bins.Activity[0], 2);
    EXPECT_EQ(bins.Activity[1], 10);
    EXPECT_EQ(bins.Activity[2], 100);
    EXPECT_EQ(bins.Activity[3], 1000);
    EXPECT_EQ(bins.Activity[4], 5);
    EXPECT_EQ(bins.Events[0][0], 1);
    // Cell 1599 is the last of the 40 x 40 grid, so the section was read to its end.
    EXPECT_EQ(bins.Events[1][1599], 3);
}

TEST_F(Microbeam, GridQuirks) {
    // Lines before the first "Block" line add to the first grid; a "Block" line without the
    // marker steps the bin with the minute seen last; grids past the sixth bin are zeros.
    std::string microact = "1 2 3\r\n";
    microact += Section(13, 1);                  // minute 2 -> bin 2 (k steps once per line)
    microact += "Block without marker\r\n5\r\n"; // minute 2 again -> bin 3
    WriteFile("microact.txt", microact);
    std::string resmicro;
    for (int t = 0; t <= 480; t += 60) {
        resmicro += std::to_string(t) + ";m 1\r\n";
    }
    WriteFile("resmicro.txt", resmicro);
    AnalysisSettings s = Settings();
    s.BinMinutes = 1;
    MicroBins bins;
    ASSERT_TRUE(ComputeMicroBins(s, true, bins).ok());
    EXPECT_EQ(bins.Events[0][0], 1);
    EXPECT_EQ(bins.Events[0][2], 3);
    EXPECT_EQ(bins.Events[1][0], 1);
    EXPECT_EQ(bins.Events[2][0], 5);
    // Nine activity lines, a minute apart from 0 to 480 seconds, fill bins 0 to 8. The report
    // labels a bin by its end, so bin 8 is "Block;9m".
    EXPECT_EQ(bins.LastBin, 8);
    const auto lines = Lines(MicrobeamReportText(s, bins, util::LocalDateTime{}));
    auto block = std::find(lines.begin(), lines.end(), "Block;9m");
    ASSERT_NE(block, lines.end());
    EXPECT_EQ(*(block + 1),
              "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0");
}

TEST_F(Microbeam, MissingOrEmptyFilesGiveOneZeroRow) {
    // The missing file has to come first, because the empty one stays in the folder once it is
    // written.
    for (bool present : {false, true}) {
        if (present) {
            WriteFile("resmicro.txt", "");
        }
        MicroBins bins;
        ASSERT_TRUE(ComputeMicroBins(Settings(), true, bins).ok());
        const auto lines = Lines(MicrobeamReportText(Settings(), bins, util::LocalDateTime{}));
        EXPECT_EQ(lines[6], "5;0");
        EXPECT_EQ(lines[10], "Block;5m");
    }
}

// Output mode 2 gives a single row for a joint report and puts it in the program folder instead of
// the acquisition folder. Name, date and time in the row come from the folder's name.
TEST_F(Microbeam, JointRowAndTooManyBins) {
    WriteFile("resmicro.txt", Activity({{0, 1.5}, {10, 2}}));
    AnalysisSettings s = Settings();
    s.OutputMode = 2;
    s.ReportName = "jointreport20250131_150203";
    std::string path;
    ASSERT_TRUE(WriteMicrobeamReport(s, util::LocalDateTime{}, &path).ok());
    EXPECT_EQ(path, (root_ / "jointreport20250131_150203.csv").string());
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\";4\r\n"); // 3.5 to even

    std::string many;
    for (int t = 0; t <= 100 * 60; t += 60) {
        many += std::to_string(t) + ";m 1\r\n";
    }
    WriteFile("resmicro.txt", many);
    s.BinMinutes = 1;
    MicroBins bins;
    const util::Status o = ComputeMicroBins(s, false, bins);
    EXPECT_EQ(KindOf(o), FailureKind::MalformedInput);
    EXPECT_NE(o.error().find("resmicro.txt: line 101"), std::string::npos) << o.error();
}

TEST_F(Microbeam, TheTableReaderGivesEachBlocksFramesAndActivity) {
    // No table yet: an error naming it, and a running total of 0.
    auto missing = ReadMicrobeamTable(acq_.string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("resmicro.txt"), std::string::npos) << missing.error();
    EXPECT_EQ(MicrobeamActivityTotal(acq_.string()), 0);

    // The last blank parts frames from activity, so "0;1;2; 10.25" gives "0;1;2;" and 10.25. A
    // line without a blank is all frames with activity 0. The empty line is no block but still
    // counts in lineNumber.
    WriteFile("resmicro.txt", "0;1;2; 10.25\r\n\r\n10;11; 2.25\r\nnoblank\r\n");
    auto table = ReadMicrobeamTable(acq_.string());
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table->size(), 3u); // the empty line is no block
    EXPECT_EQ((*table)[0].frames, "0;1;2;");
    EXPECT_EQ((*table)[0].activity, 10.25);
    EXPECT_EQ((*table)[1].lineNumber, 3);
    EXPECT_EQ((*table)[1].frames, "10;11;");
    EXPECT_EQ((*table)[2].frames, "noblank");
    EXPECT_EQ((*table)[2].activity, 0);
    EXPECT_EQ(MicrobeamActivityTotal(acq_.string()), 12); // 12.5 rounds to 12
}

} // namespace
} // namespace nd::analysis::testing
