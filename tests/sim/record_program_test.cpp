// `ruvari8-sim record` run as a program: frame files, ground truth, faults, bad input.
#include "recorder.h"
#include "sim_test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>

using namespace simtest;
namespace fs = std::filesystem;

namespace {

// Splits at LF, then checks for the CR and cuts it off. A final line end adds no empty entry. An
// empty line fails the check but is still kept: size() - 1 wraps to npos, and substr then returns
// the empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_FALSE(l.empty() || l.back() != '\r') << "lines end in CR LF";
        out.push_back(l.substr(0, l.size() - 1));
    }
    return out;
}

} // namespace

TEST(SimRecordProgram, WritesNamedFramesAndOneTruthLinePerAnimalAndFrame) {
    nd::testing::TempDir dir;
    const auto acq = dir.path() / "acq";
    const auto truth = dir.path() / "truth.csv";
    std::string err;
    ASSERT_EQ(runSim({"record", "--out", acq.string(), "--frames", "4", "--station", "4", "--seed",
                      "9", "--truth", truth.string()},
                     err),
              0)
        << err;
    for (int n = 0; n < 4; ++n) {
        Gray g;
        ASSERT_TRUE(decodeGray(readFile(acq / "img" / nd::sim::frameFileName(n)), g)) << n;
        EXPECT_EQ(g.width, 1600);
        EXPECT_EQ(g.height, 1200);
    }
    // Numbering starts at 0, so four frames end at f3 and a file f4 would be one too many.
    EXPECT_FALSE(fs::exists(acq / "img" / "c1_1_1_1f4.jpg"));
    const auto rows = lines(readText(truth));
    // One header and 4 x 25 animal rows make 101. This has to be fatal, since rows[100] is read
    // below.
    ASSERT_EQ(rows.size(), 1u + 4 * 25) << "station 4 holds 25 animals";
    EXPECT_EQ(rows[0], "frame,station,animal,x,y,moving,speed_mm_s");
    // rfind with position 0 tests for a prefix. Rows run frame by frame and animal by animal
    // within a frame, so the last one is 1 + 3 * 25 + 24 = 100: frame 3, animal 24.
    EXPECT_EQ(rows[1].rfind("0,4,0,", 0), 0u);
    EXPECT_EQ(rows[100].rfind("3,4,24,", 0), 0u);
    // Same seed, same recording.
    const auto again = dir.path() / "again";
    // This run asks for one frame and no truth file, so the byte comparison also shows that
    // neither option changes frame 0.
    ASSERT_EQ(runSim({"record", "--out", again.string(), "--frames", "1", "--station", "4",
                      "--seed", "9"},
                     err),
              0);
    EXPECT_EQ(readFile(again / "img/c1_1_1_1f0.jpg"), readFile(acq / "img/c1_1_1_1f0.jpg"));
}

TEST(SimRecordProgram, SmallFramesDroppedFramesAndFlashFrames) {
    nd::testing::TempDir dir;
    const auto acq = dir.path() / "acq";
    const auto truth = dir.path() / "t.csv";
    std::string err;
    ASSERT_EQ(
        runSim({"record", "--out", acq.string(), "--frames", "6", "--size", "1024x768", "--station",
                "6", "--fault", "drop-frames:3", "--fault", "flash:5", "--truth", truth.string()},
               err),
        0)
        << err;
    std::vector<double> means;
    for (int n = 0; n < 6; ++n) {
        const auto path = acq / "img" / nd::sim::frameFileName(n);
        // drop-frames:3 takes every third frame. Counted from 1 these are 3 and 6, which are n = 2
        // and n = 5 here.
        const bool dropped = n == 2 || n == 5;
        ASSERT_EQ(fs::exists(path), !dropped) << n;
        if (dropped)
            continue;
        Gray g;
        ASSERT_TRUE(decodeGray(readFile(path), g));
        EXPECT_EQ(g.width, 1024);
        EXPECT_EQ(g.height, 768);
        // Dropped frames add no entry, so the indices shift: means[0] to means[3] belong to n = 0,
        // 1, 3 and 4. The flash on the fifth frame is therefore means[3], which also shows that a
        // dropped frame still counts towards flash:5.
        means.push_back(g.mean());
    }
    EXPECT_GT(means[3], means[0] * 1.4) << "frame 4 (the 5th) is the flash frame";
    // The frame right after a dropped one must look normal again, within 2 grey levels of the
    // first.
    EXPECT_NEAR(means[2], means[0], 2.0);
    EXPECT_EQ(readText(truth), "frame,station,animal,x,y,moving,speed_mm_s\r\n")
        << "the empty plate has no animals";
    for (const auto& e : fs::directory_iterator(acq / "img"))
        EXPECT_EQ(e.path().extension(), ".jpg") << "no temporary file may stay behind";
}

// Exit status 2 stands for a command line that is wrong in itself, 1 for a well-formed one that
// fails on a file or folder it names.
TEST(SimRecordProgram, BadCommandLinesAndFilesAreRefusedClearly) {
    nd::testing::TempDir dir;
    const std::string out = (dir.path() / "acq").string();
    const auto plates = dir.path() / "plates.txt";
    {
        // The inner block closes the stream, so the text is on disk before the program reads it.
        std::ofstream f(plates);
        f << "[station 1]\nworms = lots\n";
    }
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"record", "--frames", "3"}, 2, "record needs --out ACQ"},
        {{"record", "--out", out}, 2, "record needs --frames F"},
        {{"record", "--out", out, "--frames", "0"},
         2,
         "--frames must be a whole number of 1 or more"},
        {{"record", "--out", out, "--frames", "2", "--station", "9"}, 2, "--station must be 1..8"},
        {{"record", "--out", out, "--frames", "2", "--size", "800x600"},
         2,
         "--size must be 1600x1200 or 1024x768"},
        {{"record", "--out", out, "--frames", "2", "--fault", "smoke"},
         2,
         "unknown fault \"smoke\""},
        {{"record", "--out", out, "--frames", "2", "--fault", "stall"},
         2,
         "belongs to the serial link"},
        {{"record", "--out", out, "--frames", "2", "--plates", plates.string()},
         1,
         "plates.txt, line 2: worms must be"},
        {{"record", "--out", "/proc/nope", "--frames", "1"},
         1,
         "/proc/nope/img: cannot be created"},
        {{"play"}, 2, "unknown command \"play\""},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(runSim(c.args, err), c.status) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos)
            << "expected: " << c.message << "\ngot: " << err;
    }
    // The case with the bad plate file also names this folder, so the plates must be read before
    // any output folder is made.
    EXPECT_FALSE(fs::exists(dir.path() / "acq")) << "refused runs write nothing";
}

// A frame that cannot take its place (a folder holds its name) is told with the reason the
// move failed, not the outcome of tidying up after it.
TEST(SimRecordProgram, AFrameThatCannotTakeItsPlaceIsToldWithTheReason) {
    nd::testing::TempDir dir;
    const auto acq = dir.path() / "acq";
    // A folder that is not empty stands where frame 0 belongs, and a file cannot be renamed over a
    // folder. The frame can be produced but not put in place.
    fs::create_directories(acq / "img" / nd::sim::frameFileName(0) / "inside");
    std::string err;
    EXPECT_EQ(runSim({"record", "--out", acq.string(), "--frames", "1"}, err), 1);
    const std::string told = nd::sim::frameFileName(0) + ": cannot be written (";
    ASSERT_NE(err.find(told), std::string::npos) << err;
    // A default error_code gives the text for "no error". Finding it in the message would mean
    // that the code was overwritten, by a later step that succeeded, before it was reported.
    EXPECT_EQ(err.find(std::error_code().message()), std::string::npos) << err;
    for (const auto& e : fs::directory_iterator(acq / "img"))
        EXPECT_EQ(e.path().filename(), nd::sim::frameFileName(0)) << "no temporary file stays";
}
