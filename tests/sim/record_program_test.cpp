// `ruvari8-sim record` run as a program: frame files, ground truth, faults, bad input.
#include "recorder.h"
#include "sim_test_support.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "analysis/chemotaxis.h"
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>

using namespace simtest;
namespace fs = std::filesystem;

namespace {

// Splits at LF and strips the CR that every line must carry. A missing CR records a failure but
// does not stop the split. On an empty line size() - 1 wraps round to the largest value, and
// substr then just returns the empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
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
    // runSim returns the program's exit status and puts its messages in err, which is printed if
    // the run fails.
    ASSERT_EQ(runSim({"record", "--out", acq.string(), "--frames", "4", "--station", "4", "--seed",
                      "9", "--truth", truth.string()},
                     err),
              0)
        << err;
    // Frames count from 0, so "--frames 4" gives frames 0 to 3, and the file for frame 4 must not
    // exist.
    for (int n = 0; n < 4; ++n) {
        Gray g;
        ASSERT_TRUE(decodeGray(readFile(acq / "img" / nd::sim::frameFileName(n)), g)) << n;
        EXPECT_EQ(g.width, 1600);
        EXPECT_EQ(g.height, 1200);
    }
    EXPECT_FALSE(fs::exists(acq / "img" / "c1_1_1_1f4.jpg"));
    const auto rows = lines(readText(truth));
    ASSERT_EQ(rows.size(), 1u + 4 * 25) << "station 4 holds 25 animals";
    EXPECT_EQ(rows[0], "frame,station,animal,x,y,moving,speed_mm_s");
    EXPECT_EQ(rows[1].rfind("0,4,0,", 0), 0u);
    // Rows run by frame, then by animal. Behind the header, frame 3 and animal 24 come at 1 + 3 *
    // 25 + 24 = 100, the last row.
    EXPECT_EQ(rows[100].rfind("3,4,24,", 0), 0u);
    // Same seed, same recording.
    const auto again = dir.path() / "again";
    // This run asks for one frame and no truth file, so the first picture may depend neither on
    // the length of the recording nor on the truth being written.
    ASSERT_EQ(runSim({"record", "--out", again.string(), "--frames", "1", "--station", "4",
                      "--seed", "9"},
                     err),
              0);
    EXPECT_EQ(readFile(again / "img/c1_1_1_1f0.jpg"), readFile(acq / "img/c1_1_1_1f0.jpg"));
}

// The spot truth of an assay plate, recorded as a program: one line per frame, and its
// counts are those of the animal truth's positions tested with the analysis's own spot
// test at the pixel a detection would carry.
TEST(SimRecordProgram, SpotTruthCountsTheAnimalsOfTheTruthInsideEachSpot) {
    nd::testing::TempDir dir;
    const auto acq = dir.path() / "acq";
    const auto truth = dir.path() / "truth.csv";
    const auto spots = dir.path() / "spots.csv";
    const auto plates = dir.path() / "plates.txt";
    {
        // The braces close the stream before the program starts, so that it reads the complete
        // file.
        std::ofstream f(plates);
        f << "[station 6]\nworms = 20\nspeed_mm_s = 0.3\nassay = left\ngather = 0.8\n";
    }
    std::string err;
    ASSERT_EQ(runSim({"record", "--out", acq.string(), "--frames", "150", "--station", "6",
                      "--seed", "3", "--plates", plates.string(), "--truth", truth.string(),
                      "--spot-truth", spots.string(), "--fault", "drop-frames:50"},
                     err),
              0)
        << err;
    const auto rows = lines(readText(spots));
    // "drop-frames:50" leaves out every 50th frame, three of the 150, and a dropped frame gets no
    // line here.
    ASSERT_EQ(rows.size(), 1u + 147) << "one line per frame written (3 dropped)";
    EXPECT_EQ(rows[0], "frame,station,left,right,origin,animals");
    std::map<int, std::array<int, 3>> expected;
    // The plate file names no spot_pct, so this 35 has to agree with the size a plate has by
    // default.
    const auto g = nd::analysis::MakeSpotGeometry(335, 1170, 215, 1035, 35);
    for (const auto& row : lines(readText(truth))) {
        int frame = 0, station = 0, animal = 0;
        double x = 0, y = 0;
        // Reads the first five fields and ignores the rest. The header holds no number, so sscanf
        // converts nothing and the row is skipped.
        if (std::sscanf(row.c_str(), "%d,%d,%d,%lf,%lf", &frame, &station, &animal, &x, &y) != 5)
            continue;
        // The truth is in fractions of a pixel but InSpot takes whole ones, so positions are
        // rounded to the nearest: 812.6 becomes 813.
        const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
        // A frame seen for the first time starts with three zeros, as the map value-initialises a
        // new entry.
        auto& e = expected[frame];
        e[0] += nd::analysis::InSpot(g, nd::analysis::Spot::Left, px, py);
        e[1] += nd::analysis::InSpot(g, nd::analysis::Spot::Right, px, py);
        e[2] += nd::analysis::InSpot(g, nd::analysis::Spot::Origin, px, py);
    }
    int gathered = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        int frame = 0, station = 0, left = 0, right = 0, origin = 0, animals = 0;
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "%d,%d,%d,%d,%d,%d", &frame, &station, &left, &right,
                              &origin, &animals),
                  6)
            << rows[i];
        EXPECT_EQ(station, 6);
        EXPECT_EQ(animals, 20);
        // Looked up by the frame number in the row, not by the row's index, since the two drift
        // apart after each dropped frame.
        const auto& e = expected[frame];
        EXPECT_EQ(left, e[0]) << "frame " << frame;
        EXPECT_EQ(right, e[1]) << "frame " << frame;
        EXPECT_EQ(origin, e[2]) << "frame " << frame;
        if (frame == 0) {
            EXPECT_EQ(origin, 20) << "all animals are put down in the origin spot";
        }
        // Overwritten by each row, so after the loop it holds the count of the last frame written.
        // That is frame 148, because frame 149 is the 150th and dropped.
        gathered = left;
    }
    // 0.8 of the 20 animals makes the 16 gatherers.
    EXPECT_GE(gathered, 10) << "most of the 16 gatherers reach the left spot in 150 s";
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
        // Faults count frames from 1 and file names from 0: every third frame is n = 2 and n = 5.
        const bool dropped = n == 2 || n == 5;
        ASSERT_EQ(fs::exists(path), !dropped) << n;
        if (dropped)
            continue;
        Gray g;
        ASSERT_TRUE(decodeGray(readFile(path), g));
        EXPECT_EQ(g.width, 1024);
        EXPECT_EQ(g.height, 768);
        means.push_back(g.mean());
    }
    // means has no entry for dropped frames: its four values belong to n = 0, 1, 3 and 4. So
    // means[3] is the flash frame and means[2] is n = 3, an ordinary frame that must look like the
    // first.
    EXPECT_GT(means[3], means[0] * 1.4) << "frame 4 (the 5th) is the flash frame";
    EXPECT_NEAR(means[2], means[0], 2.0);
    // The truth file is written with its header even when there is nothing to list.
    EXPECT_EQ(readText(truth), "frame,station,animal,x,y,moving,speed_mm_s\r\n")
        << "the empty plate has no animals";
    for (const auto& e : fs::directory_iterator(acq / "img"))
        EXPECT_EQ(e.path().extension(), ".jpg") << "no temporary file may stay behind";
}

TEST(SimRecordProgram, BadCommandLinesAndFilesAreRefusedClearly) {
    nd::testing::TempDir dir;
    const std::string out = (dir.path() / "acq").string();
    const auto plates = dir.path() / "plates.txt";
    {
        std::ofstream f(plates);
        f << "[station 1]\nworms = lots\n";
    }
    // Status 2 stands for a command line that is refused, 1 for a run that fails on a file or
    // folder. "/proc/nope" works because Linux lets nobody create folders in /proc.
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
    // Checked once after all cases, as those that name a usable folder share this one.
    EXPECT_FALSE(fs::exists(dir.path() / "acq")) << "refused runs write nothing";
}

// A frame that cannot take its place (a folder holds its name) is told with the reason the
// move failed, not the outcome of tidying up after it.
TEST(SimRecordProgram, AFrameThatCannotTakeItsPlaceIsToldWithTheReason) {
    nd::testing::TempDir dir;
    const auto acq = dir.path() / "acq";
    // A file cannot be renamed onto a folder, so the finished frame cannot move to its name. The
    // folder within keeps it from being empty, so a plain remove cannot clear it away either.
    fs::create_directories(acq / "img" / nd::sim::frameFileName(0) / "inside");
    std::string err;
    EXPECT_EQ(runSim({"record", "--out", acq.string(), "--frames", "1"}, err), 1);
    const std::string told = nd::sim::frameFileName(0) + ": cannot be written (";
    ASSERT_NE(err.find(told), std::string::npos) << err;
    // A default error_code carries the text for "no error". Finding it in the message would mean
    // that the code was reset before it was reported.
    EXPECT_EQ(err.find(std::error_code().message()), std::string::npos) << err;
    // The folder made above must be the only entry left.
    for (const auto& e : fs::directory_iterator(acq / "img"))
        EXPECT_EQ(e.path().filename(), nd::sim::frameFileName(0)) << "no temporary file stays";
}
