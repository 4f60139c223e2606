/*
 * Builds the tracking, microbeam and z-stack scripts from a set of present frames and compares the
 * rendered text with what is expected, either whole or line by line. Nothing is executed: the tool
 * paths are only strings, so the checks fix command order, file names and line ends. The last test
 * works on real files in a temporary folder, covering the reset before a run and the progress
 * number that the scripts write to cmdout.dat.
 */
#include "workbench/core/reprocess_batch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temp_dir.h"

namespace nd::workbench {
namespace {

using platform::ScriptDialect;

// Both ends of a range are included: {{0, 1}, {3, 3}} marks frames 0, 1 and 3 and leaves 2
// missing. Frames outside the ranges stay absent.
BatchFrames Frames(std::initializer_list<std::pair<int, int>> ranges) {
    // The initialisation is positional and the first two values are both folders, so swapping them
    // would still compile. A frame number and an extension follow the third value in the scripts,
    // as in c1_1_1_1f0.jpg.
    BatchFrames f{"C:\\nd", "C:\\nd\\p\\a", "c1_1_1_1f", {}};
    for (auto [from, to] : ranges) {
        for (int n = from; n <= to; ++n)
            f.present.set(static_cast<size_t>(n));
    }
    return f;
}

// Splits at each line end and drops the end itself, so "a\r\n\r\n" gives "a" and an empty line.
// The end must not be empty, or the search would never advance.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
        lines.push_back(text.substr(start, at - start));
    }
    // Text after the last line end is not returned, so it has to be reported here. Otherwise a
    // script with an unfinished last line could pass.
    EXPECT_EQ(start, text.size()) << "text does not end with a line end";
    return lines;
}

const std::string kArgs = " -xs330 -xe1100 -pl5";

TEST(TrackingBatch, MissingFramesGetNoLinesAndTheBatchEndsWith300) {
    const auto text =
        TrackingBatch(Frames({{0, 1}, {3, 3}}), kArgs, false).render(ScriptDialect::WindowsBatch);
    // Comparing the whole text also fixes the order: a frame's number is written only after its
    // detection and the deletion of its gray copy. The blank before > matters in a Windows batch,
    // where "echo 1>cmdout.dat" would read the 1 as a handle number and not print it.
    EXPECT_EQ(
        text,
        "@echo off\r\n"
        "C:\\nd\\picdec.exe -grayscale -outfile C:\\nd\\p\\a\\img\\c1_1_1_1f0.pgm "
        "C:\\nd\\p\\a\\img\\c1_1_1_1f0.jpg >nul\r\n"
        "C:\\nd\\blobscan.exe C:\\nd\\p\\a\\img\\c1_1_1_1f0.pgm -xs330 -xe1100 -pl5 -ti0 >nul\r\n"
        "del C:\\nd\\p\\a\\img\\c1_1_1_1f0.pgm >nul\r\n"
        "echo FRAME [0] done\r\n"
        "echo  0 >cmdout.dat\r\n"
        "C:\\nd\\picdec.exe -grayscale -outfile C:\\nd\\p\\a\\img\\c1_1_1_1f1.pgm "
        "C:\\nd\\p\\a\\img\\c1_1_1_1f1.jpg >nul\r\n"
        "C:\\nd\\blobscan.exe C:\\nd\\p\\a\\img\\c1_1_1_1f1.pgm -xs330 -xe1100 -pl5 -ti1 >nul\r\n"
        "del C:\\nd\\p\\a\\img\\c1_1_1_1f1.pgm >nul\r\n"
        "echo FRAME [1] done\r\n"
        "echo  1 >cmdout.dat\r\n"
        "C:\\nd\\picdec.exe -grayscale -outfile C:\\nd\\p\\a\\img\\c1_1_1_1f3.pgm "
        "C:\\nd\\p\\a\\img\\c1_1_1_1f3.jpg >nul\r\n"
        "C:\\nd\\blobscan.exe C:\\nd\\p\\a\\img\\c1_1_1_1f3.pgm -xs330 -xe1100 -pl5 -ti3 >nul\r\n"
        "del C:\\nd\\p\\a\\img\\c1_1_1_1f3.pgm >nul\r\n"
        "echo FRAME [3] done\r\n"
        "echo  3 >cmdout.dat\r\n"
        "echo 300 >cmdout.dat\r\n"
        "\r\n");
}

// The same steps in both dialects, with the detector chosen by the rounded-organism entry.
TEST(TrackingBatch, DialectsAndDetectorVariants) {
    // 121 frames of five lines each, with the head, the 300 line and the closing empty line, make
    // 1 + 605 + 2 = 608 lines.
    const auto frames = Frames({{0, 120}});
    struct Case {
        bool rounded;
        ScriptDialect dialect;
        std::string end, detector, del;
    } cases[] = {
        {false, ScriptDialect::WindowsBatch, "\r\n", "C:\\nd\\blobscan.exe ", "del "},
        {true, ScriptDialect::WindowsBatch, "\r\n", "C:\\nd\\pulsemark.exe ", "del "},
        {true, ScriptDialect::PosixShell, "\n", "'C:\\nd/pulsemark' ", "rm -f "},
    };
    for (const auto& c : cases) {
        const auto lines = Lines(TrackingBatch(frames, kArgs, c.rounded).render(c.dialect), c.end);
        const size_t head = 1; // "@echo off" or "#!/bin/sh"
        ASSERT_EQ(lines.size(), head + 121 * 5 + 2);
        // rfind with position 0 can match only at the start, so this is a prefix test. Frame 0 has
        // its conversion at head, its detector at head + 1 and its deletion at head + 2.
        EXPECT_EQ(lines[head + 1].rfind(c.detector, 0), 0u) << lines[head + 1];
        EXPECT_EQ(lines[head + 2].rfind(c.del, 0), 0u) << lines[head + 2];
        EXPECT_EQ(lines[lines.size() - 1], "");
        EXPECT_NE(lines[lines.size() - 2].find("300"), std::string::npos);
    }
}

// A missing frame is converted from the last one used, but written under its own number: with 3
// missing, f2.jpg becomes f3.pgm. Before the first present frame there is no earlier one, so
// frames 0 to 3 of the late start take frame 4.
TEST(MicrobeamBatch, GapsAreFilledFromTheLastFrameUsed) {
    struct Case {
        const char* name;
        BatchFrames frames;
        int width, height;
        std::string firstBlockFrames;
        std::string line3;
    } cases[] = {
        {"gap", Frames({{0, 2}, {4, 300}}), 1600, 1200, " -f0 -f1 -f2 -f2 -f4 -f5 -f6 -f7 -f8 -f9",
         "C:\\nd\\picdec.exe -grayscale -scale 1/8 -outfile C:\\nd\\p\\a\\img\\c1_1_1_1f3.pgm "
         "C:\\nd\\p\\a\\img\\c1_1_1_1f2.jpg >nul"},
        {"late start", Frames({{4, 300}}), 1024, 768, " -f4 -f4 -f4 -f4 -f4 -f5 -f6 -f7 -f8 -f9",
         "C:\\nd\\picdec.exe -grayscale -scale 1/4 -outfile C:\\nd\\p\\a\\img\\c1_1_1_1f3.pgm "
         "C:\\nd\\p\\a\\img\\c1_1_1_1f4.jpg >nul"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = MicrobeamBatch(c.frames, c.width, c.height, MicrobeamRegion{});
        ASSERT_TRUE(script.ok());
        const auto lines = Lines(script->render(ScriptDialect::WindowsBatch), "\r\n");
        // 301 conversions, 30 blocks of beamgrid + 10 deletions + progress, 300, empty line.
        ASSERT_EQ(lines.size(), 1 + 301 + 30 * 12 + 2);
        EXPECT_EQ(lines[4], c.line3);
        const int d = c.width == 1600 ? 8 : 4;
        const double sx = c.width / 1600.0, sy = c.height / 1200.0;
        // The region is given for a 1600 x 1200 picture, scaled to the real size, then divided by
        // the reduction and truncated. At width 1600, 330 / 8 = 41.25 gives 41; at 1024, 330 *
        // 0.64 / 4 = 52.8 gives 52, not 53.
        const std::string window = " -xs" + std::to_string(static_cast<int>(330 * sx / d)) +
                                   " -xe" + std::to_string(static_cast<int>(1100 * sx / d)) +
                                   " -ys" + std::to_string(static_cast<int>(200 * sy / d)) +
                                   " -ye" + std::to_string(static_cast<int>(1000 * sy / d));
        EXPECT_EQ(lines[11], "C:\\nd\\beamgrid.exe C:\\nd\\p\\a\\img\\c1_1_1_1f" + window +
                                 c.firstBlockFrames + " -omicro\\m1.bmp -th6 >nul");
        EXPECT_EQ(lines[12], "del C:\\nd\\p\\a\\img\\c1_1_1_1f0.pgm >nul");
        EXPECT_EQ(lines[22], "echo  9 >cmdout.dat");
        // Index 300 starts a block that is converted but never analysed.
        EXPECT_NE(lines[lines.size() - 3].find("-outfile C:\\nd\\p\\a\\img\\c1_1_1_1f300.pgm"),
                  std::string::npos);
        EXPECT_EQ(lines[lines.size() - 2], "echo 300 >cmdout.dat");
    }
}

// Frame 10 is the latest accepted start, one past the first block of 0 to 9, which then has no
// frame of its own.
TEST(MicrobeamBatch, RefusesASequenceStartingAfterFrame10AndPicksTheDivisor) {
    auto refused = MicrobeamBatch(Frames({{11, 300}}), 1600, 1200, MicrobeamRegion{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kDiscontinuity);
    EXPECT_TRUE(MicrobeamBatch(Frames({{10, 300}}), 1600, 1200, MicrobeamRegion{}).ok());
    EXPECT_EQ(MicrobeamDivisor(1600), 8);
    EXPECT_EQ(MicrobeamDivisor(1024), 4);
    EXPECT_EQ(MicrobeamDivisor(640), 3);
}

// Each merge reads zstack.pgm and writes it back, so the stack accumulates there until it is
// converted to a bitmap. The 300 comes after that conversion, so a reader of the progress file
// finds the bitmap step already done.
TEST(ZStackBatch, MergesEveryFrameAndOpensThePictureOnlyForTheSingleExport) {
    const auto text = ZStackBatch(Frames({{2, 2}}), true).render(ScriptDialect::WindowsBatch);
    EXPECT_EQ(text,
              "@echo off\r\n"
              "C:\\nd\\picdec.exe -grayscale -outfile C:\\nd\\p\\a\\img\\c1_1_1_1f2.pgm "
              "C:\\nd\\p\\a\\img\\c1_1_1_1f2.jpg >nul\r\n"
              "C:\\nd\\layermix.exe C:\\nd\\p\\a\\img\\c1_1_1_1f2.pgm C:\\nd\\p\\a\\zstack.pgm "
              "C:\\nd\\p\\a\\zstack.pgm >nul\r\n"
              "del C:\\nd\\p\\a\\img\\c1_1_1_1f2.pgm >nul\r\n"
              "echo FRAME [2] done\r\n"
              "echo  2 >cmdout.dat\r\n"
              "C:\\nd\\layermix.exe C:\\nd\\p\\a\\zstack.pgm C:\\nd\\p\\a\\zstack.bmp >nul\r\n"
              "del C:\\nd\\p\\a\\zstack.pgm >nul\r\n"
              "C:\\nd\\p\\a\\zstack.bmp\r\n"
              "echo 300 >cmdout.dat\r\n"
              "\r\n");
    // Only the line that opens the picture ends directly in zstack.bmp; the conversion line goes
    // on with >nul. The search therefore finds the opening line alone.
    EXPECT_EQ(ZStackBatch(Frames({{2, 2}}), false)
                  .render(ScriptDialect::WindowsBatch)
                  .find("zstack.bmp\r\necho"),
              std::string::npos);
}

// Only the detections and the tracks are checked for a .bak copy. The shapes file is not just
// removed but started again with its header line.
TEST(ReprocessFiles, ResetKeepsCopiesAndProgressReadsTheLeadingNumber) {
    nd::testing::TempDir dir("reset");
    dir.write("xy_worms.bin", "W");
    dir.write("worm_trails.csv", "T");
    dir.write("xy_image.bin", "I");
    dir.write("xy_worms.txt", "x");
    dir.write("xy_clumps.txt", "1;2;3;4;0;5\r\n"); // the detector appends anew
    ASSERT_TRUE(ResetTrackingFiles(dir.str()).ok());
    EXPECT_EQ(dir.read("xy_worms.bak"), "W");
    EXPECT_EQ(dir.read("worm_trails.bak"), "T");
    for (const char* gone :
         {"xy_worms.bin", "worm_trails.csv", "xy_image.bin", "xy_worms.txt", "xy_clumps.txt"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
    }
    EXPECT_EQ(dir.read("xy_shapes.txt"), "#Frame\t#Prev_Frame\tX\tY\tShape\r\n");

    EXPECT_EQ(ReadProgress(dir.str()), 0); // no file
    // Blanks before the number are skipped, as the scripts write them. Text without a number reads
    // as 0, the same value as a missing file or a finished frame 0, so 0 alone does not tell these
    // apart.
    for (auto [text, value] : std::vector<std::pair<std::string, int>>{
             {" 17 \r\n", 17}, {"300 \r\n", 300}, {"\r\n", 0}, {"x\r\n", 0}}) {
        dir.write("cmdout.dat", text);
        EXPECT_EQ(ReadProgress(dir.str()), value) << text;
    }
}

} // namespace
} // namespace nd::workbench
