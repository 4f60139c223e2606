#include <gtest/gtest.h>

#include <set>

#include "acquisition/run/mosaic_batch.h"
#include "tests/support/temp_dir.h"
#include "util/text_file.h"

namespace nd::acquisition {
namespace {

BlockBatchInput WindowsInput(int block, std::set<int> present) {
    BlockBatchInput in;
    in.picdec = "C:\\nd\\picdec.exe";
    in.beamgrid = "C:\\nd\\beamgrid.exe";
    in.prefix = "C:\\nd\\p\\a\\img\\c1_1_1_1f";
    in.reduction = 8;
    in.xs = 41;
    in.xe = 146;
    in.ys = 26;
    in.ye = 129;
    in.block = block;
    in.exists = [present](const std::string& path) {
        for (int j : present) {
            if (path == "C:\\nd\\p\\a\\img\\c1_1_1_1f" + std::to_string(j) + ".jpg") {
                return true;
            }
        }
        return false;
    };
    return in;
}

TEST(MosaicBatch, WindowsTextLineByLine) {
    // Block 2 (frames 10-19) with frame 10 missing and frame 15 missing: the first line
    // is empty, frame 15 repeats frame 14, and the -f list starts with the last frame of
    // the block before (9).
    std::set<int> present{11, 12, 13, 14, 16, 17, 18, 19};
    const BlockBatch batch = BuildBlockBatch(WindowsInput(2, present), 9);
    const std::string text = batch.script.render(platform::ScriptDialect::WindowsBatch);
    const auto lines = util::SplitLines(text);
    ASSERT_EQ(lines.size(), 21u);
    const std::string conv = "C:\\nd\\picdec.exe -grayscale -scale 1/8 -outfile "
                             "C:\\nd\\p\\a\\img\\c1_1_1_1f";
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], conv + "11.pgm C:\\nd\\p\\a\\img\\c1_1_1_1f11.jpg");
    EXPECT_EQ(lines[5], lines[4]); // frame 15 missing: frame 14's line again
    EXPECT_EQ(lines[9], conv + "19.pgm C:\\nd\\p\\a\\img\\c1_1_1_1f19.jpg");
    EXPECT_EQ(lines[10], "C:\\nd\\beamgrid.exe C:\\nd\\p\\a\\img\\c1_1_1_1f -xs41 -xe146 -ys26 "
                         "-ye129 -f9 -f11 -f12 -f13 -f14 -f14 -f16 -f17 -f18 -f19 "
                         "-omicro\\m2.bmp -th6 -q");
    EXPECT_EQ(lines[11], "del C:\\nd\\p\\a\\img\\c1_1_1_1f10.pgm");
    EXPECT_EQ(lines[20], "del C:\\nd\\p\\a\\img\\c1_1_1_1f19.pgm");
    EXPECT_EQ(batch.lastBlockFrame, 19);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
}

TEST(MosaicBatch, ShellDialectRunsTheSameSteps) {
#ifdef _WIN32
    GTEST_SKIP() << "the shell dialect runs under /bin/sh, which Windows has not";
#endif
    nd::testing::TempDir dir("mosaic");
    // Programs that record their arguments stand in for the tools; the script must run
    // under /bin/sh with paths holding a quote and a blank.
    const std::string folder = dir.str() + "/it's here";
    std::filesystem::create_directories(folder + "/img");
    for (int j = 0; j < 10; ++j) {
        dir.write("it's here/img/c1_1_1_1f" + std::to_string(j) + ".pgm", "x");
    }
    const auto log = dir / "log.txt";
    const std::string tool =
        dir.write("tool.sh", "echo \"$@\" >> '" + log.string() + "'\n").string();
    BlockBatchInput in;
    in.picdec = tool;
    in.beamgrid = tool;
    in.prefix = folder + "/img/c1_1_1_1f";
    in.block = 1;
    in.exists = [](const std::string&) { return true; };
    std::string script = BuildBlockBatch(in, 0).script.render(platform::ScriptDialect::PosixShell);
    // The tool is a script itself: run it through sh.
    for (size_t p = 0; (p = script.find("'" + tool + "'", p)) != std::string::npos; p += 4) {
        script.insert(p, "sh ");
    }
    dir.write("mosaic.sh", script);
    ASSERT_EQ(std::system(("/bin/sh '" + (dir / "mosaic.sh").string() + "'").c_str()), 0);
    const auto lines = util::SplitLines(dir.read("log.txt"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "-grayscale -scale 1/8 -outfile " + folder + "/img/c1_1_1_1f0.pgm " +
                            folder + "/img/c1_1_1_1f0.jpg");
    EXPECT_NE(lines[10].find("-f9 -omicro/m1.bmp -th6 -q"), std::string::npos);
    for (int j = 0; j < 10; ++j) {
        EXPECT_FALSE(
            std::filesystem::exists(folder + "/img/c1_1_1_1f" + std::to_string(j) + ".pgm"));
    }
}

} // namespace
} // namespace nd::acquisition
