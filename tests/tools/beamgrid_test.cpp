// beamgrid on a block of ten reduced frames, with the pipeline's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "imaging/pgm.h"
#include "tests/support/run_program.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets its own acquisition folder with img for the frames and micro for the pictures.
// The prefix is a frame's path up to its number, so frame 3 is prefix + "3.pgm"; the text results
// are expected in the folder above img.
class Beamgrid : public ::testing::Test {
protected:
    TempDir acq;
    std::string prefix;
    void SetUp() override {
        fs::create_directories(acq.path() / "img");
        fs::create_directories(acq.path() / "micro");
        prefix = (acq.path() / "img" / "c1_1_1_1f").string();
    }
    // Frames first..first+9, a dark spot moving one pixel per frame in the plate.
    void WriteBlock(int first, bool moving) {
        for (int f = first; f < first + 10; ++f) {
            imaging::GrayImage img(200, 150, 180);
            // With first = 10, frame 13 of a moving block has shift 3, so its spot covers columns
            // 98 to 101; a still block keeps 95 to 98.
            const int shift = moving ? f - first : 0;
            for (int y = 70; y < 74; ++y) {
                for (int x = 95 + shift; x < 99 + shift; ++x) {
                    img.at(x, y) = 110;
                }
            }
            // A failed ASSERT leaves only this helper; the calling test runs on.
            ASSERT_TRUE(imaging::WritePgm(prefix + std::to_string(f) + ".pgm", img).ok());
        }
    }
    std::vector<std::string> Args(int first, int block) {
        std::vector<std::string> a = {prefix, "-xs41", "-xe146", "-ys26", "-ye129"};
        for (int f = first; f < first + 10; ++f) {
            a.push_back("-f" + std::to_string(f));
        }
        // The picture's path is relative to the acquisition folder. Its backslash is kept as
        // written in the section headings of microact.txt, while the file itself is found in the
        // micro folder.
        a.push_back("-omicro\\m" + std::to_string(block) + ".bmp");
        a.push_back("-th6");
        a.push_back("-q");
        return a;
    }
};

TEST_F(Beamgrid, AppendsTheBlockLineTheGridSectionAndThePicture) {
    // A moving block first and a still one second: the first line must show activity above 0, the
    // second exactly 0.
    WriteBlock(0, true);
    auto r = RunApp("beamgrid", Args(0, 1));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()); // -q
    WriteBlock(10, false);
    ASSERT_EQ(RunApp("beamgrid", Args(10, 2)).status, 0);

    auto lines = util::ReadLines(acq.path() / "resmicro.txt");
    ASSERT_TRUE(lines.ok());
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].rfind("0;1;2;3;4;5;6;7;8;9; ", 0), 0u) << (*lines)[0];
    // The first blank ends the frame list, so the number behind it is the block's activity.
    EXPECT_GT(std::stoi((*lines)[0].substr((*lines)[0].find(' ') + 1)), 0);
    EXPECT_EQ((*lines)[1], "10;11;12;13;14;15;16;17;18;19; 0");

    auto grid = util::ReadLines(acq.path() / "microact.txt");
    ASSERT_TRUE(grid.ok());
    // Two sections of one heading and 40 rows each: 2 * 41 = 82, with the second heading at index
    // 41.
    ASSERT_EQ(grid->size(), 82u);
    EXPECT_EQ((*grid)[0], "Block[micro\\m1.bmp]");
    EXPECT_EQ((*grid)[41], "Block[micro\\m2.bmp]");
    long sum = 0;
    for (int row = 1; row <= 40; ++row) {
        std::istringstream in((*grid)[static_cast<size_t>(row)]);
        int v = 0, n = 0;
        while (in >> v) {
            sum += v;
            ++n;
        }
        EXPECT_EQ(n, 40);
    }
    EXPECT_GT(sum, 0);
    const std::string bmp = ReadAll(acq.path() / "micro" / "m1.bmp");
    // A bitmap's file header (14 bytes) and info header (40 bytes) make 54, so a larger file holds
    // more than headers.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
}

// A frame that cannot be read (missing, damaged, a folder in its place) repeats the last
// readable one with a warning: the block of a still spot stays without activity.
TEST_F(Beamgrid, UnreadableFramesRepeatTheLastReadableOne) {
    WriteBlock(0, false);
    // Frame 0 has no earlier frame to repeat, yet its loss must not count as activity.
    fs::remove(prefix + "0.pgm");
    // The header promises 200 * 150 = 30,000 pixels, but only five bytes follow.
    ASSERT_TRUE(util::WriteFileAtomic(prefix + "4.pgm", "P5 200 150 255\nshort").ok());
    fs::remove(prefix + "7.pgm");
    fs::create_directories(prefix + "7.pgm");
    auto r = RunApp("beamgrid", Args(0, 1));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"f0.pgm: not found", "f4.pgm: truncated", "f7.pgm: is not a file"}) {
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    // One line for each bad frame and nothing else.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    EXPECT_EQ(*util::ReadFile(acq.path() / "resmicro.txt"), "0;1;2;3;4;5;6;7;8;9; 0\r\n");
}

TEST_F(Beamgrid, FailuresChangeNothing) {
    WriteBlock(0, true);
    // 46341 * 46341 is 2,147,488,281, just above the largest 32-bit signed int, and no pixels
    // follow. Frame 11 does not exist, so the first case has no readable frame at all.
    ASSERT_TRUE(util::WriteFileAtomic(prefix + "10.pgm", "P5 46341 46341 255\n").ok());
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{prefix, "-xs41", "-xe146", "-ys26", "-ye129", "-f10", "-f11", "-om.bmp"},
         "no frame of the block"},
        {{prefix, "-xs41", "-xe146", "-ys26", "-ye129", "-f0", "-f1", "-om.bmp", "-th2147483648"},
         "option -th is out of range"},
        {{prefix, "-xs41", "-xe9999999999", "-ys26", "-ye129", "-f0", "-f1", "-om.bmp"},
         "option -xe is out of range"},
        // The picture's place is taken by a folder: the text files stay untouched.
        {{prefix, "-xs41", "-xe146", "-ys26", "-ye129", "-f0", "-f1", "-omicro"},
         "micro: is not a file"},
    };
    for (const auto& c : cases) {
        auto r = RunApp("beamgrid", c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(acq.path() / "resmicro.txt")) << c.says;
        EXPECT_FALSE(fs::exists(acq.path() / "microact.txt")) << c.says;
    }
    // resmicro.txt cannot be appended to: microact.txt and the picture stay away too.
    fs::create_directories(acq.path() / "resmicro.txt");
    auto r = RunApp("beamgrid", Args(0, 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(acq.path() / "microact.txt"));
    EXPECT_FALSE(fs::exists(acq.path() / "micro" / "m1.bmp"));
    // An empty folder also rules out a half-written or temporary picture left behind.
    EXPECT_TRUE(fs::is_empty(acq.path() / "micro"));
}

} // namespace
} // namespace nd::testing
