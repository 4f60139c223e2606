// nemacli train on a synthetic frame: the trained ranges land in training.dat beside the
// settings they do not touch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "imaging/pgm.h"
#include "tests/support/run_program.h"
#include "tests/tools/synthetic_plate.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

// Runs the nemacli program's train command on rendered plates and checks its exit status, its
// printed output and the files it leaves. The fixture draws one seeded plate of worms per test and
// writes it as a PGM into that test's own folder, which in most tests is also the --into folder.
// Positions reach the program as --at pairs, or the program picks them itself under --auto. The
// tests then compare training.dat and descriptor.txt with worked values, with their earlier
// content or with a second run, and the refused runs must leave no new training behind.
class Train : public ::testing::Test {
protected:
    TempDir dir;
    PlateScene scene;
    std::string frame;
    void SetUp() override {
        // Centres at least 60 pixels apart keep a 36 x 36 box around one worm clear of the others:
        // its corner is about 26 pixels out and a worm reaches about 14 from its centre.
        scene.worms = ScatterWorms(scene, 12, 60, 31);
        frame = (dir.path() / "preview.pgm").string();
        ASSERT_TRUE(imaging::WritePgm(frame, RenderPlate(scene, 31)).ok());
    }
    // Gives the first n worms as separate "--at" and "x,y" arguments, rounded to whole pixels, so
    // 700.4 and 499.6 become "700,500". n must not exceed the number of worms in the scene, as the
    // index is not checked.
    std::vector<std::string> At(size_t n) {
        std::vector<std::string> a;
        for (size_t i = 0; i < n; ++i) {
            a.push_back("--at");
            a.push_back(std::to_string(std::lround(scene.worms[i].x)) + "," +
                        std::to_string(std::lround(scene.worms[i].y)));
        }
        return a;
    }
};

// Worked by hand on a flat frame (gray 200) with dark (100) bars: three of 4 x 10 pixels
// and two of 6 x 12. Each box of 36 x 36 cells needs no flattening (every row and column
// holds background), so for n dark cells the mean is 200 - 100 n / 1296 and the mean
// absolute deviation 200 n (1296 - n) / 1296^2; the threshold is mean - 3 deviations.
//   n = 40: mean 196.91, deviation 5.98, threshold 179, relative 1 - 179/196.91 = 9.1 %,
//           length hypot(9, 3) = 9.5 -> 9
//   n = 72: mean 194.44, deviation 10.49, threshold 163, relative 16.2 %,
//           length hypot(11, 5) = 12.1 -> 12, travel 1.25 x 12 = 15
// The contrast of every box is 200 - 100 = 100.
TEST_F(Train, WritesTheTrainedRangesAndKeepsTheOtherSettings) {
    imaging::GrayImage img(1600, 1200, 200);
    // The two sizes are interleaved, so the expected lower and upper bounds have to come from
    // comparing the samples and not from the order of the positions.
    const struct {
        int x, y, w, h;
    } bars[] = {{600, 500, 4, 10},
                {700, 500, 4, 10},
                {800, 500, 6, 12},
                {600, 700, 4, 10},
                {800, 700, 6, 12}};
    std::vector<std::string> args = {"train", frame};
    for (const auto& b : bars) {
        // Half-open bounds around the centre give exactly w x h dark cells: the bar at 600,500
        // covers x 598 to 601 and y 495 to 504, which is 40 cells.
        for (int y = b.y - b.h / 2; y < b.y + b.h / 2; ++y) {
            for (int x = b.x - b.w / 2; x < b.x + b.w / 2; ++x) {
                img.at(x, y) = 100;
            }
        }
        args.insert(args.end(), {"--at", std::to_string(b.x) + "," + std::to_string(b.y)});
    }
    // Replaces the worm plate that SetUp wrote under the same name.
    ASSERT_TRUE(imaging::WritePgm(frame, img).ok());
    // The ranges to be trained start at 1, 2 or 3, values the bars cannot produce, so a range left
    // unwritten shows up in the comparison.
    ASSERT_TRUE(util::WriteLinesCrLf(dir.path() / "training.dat",
                                     {"xs 340", "xe 1165", "ys 215", "ye 1035", "bs 35", "pl 1",
                                      "ph 2", "pt 25", "tl 1", "th 2", "tt 15", "ll 1", "lh 2",
                                      "lt 30", "al 1", "at 40", "mt 3", "mm 30"})
                    .ok());
    args.insert(args.end(), {"--into", dir.path().string()});
    auto r = RunApp("nemacli", args);
    ASSERT_EQ(r.status, 0) << r.err;

    auto lines = util::ReadLines(dir.path() / "training.dat");
    ASSERT_TRUE(lines.ok());
    // Whole lines are compared, so order and blanks count too: pl, ph, ll, lh, al and mt come back
    // with two blanks, tl and th with one, and the kept settings exactly as they were written.
    const std::vector<std::string> expected = {
        "xs 340",  "xe 1165", "ys 215", "ye 1035", "bs 35", "pl  40",  "ph  72", "pt 25",  "tl 9.1",
        "th 16.2", "tt 15",   "ll  9",  "lh  12",  "lt 30", "al  100", "at 40",  "mt  15", "mm 30"};
    EXPECT_EQ(*lines, expected);
    EXPECT_NE(r.out.find("pl  40"), std::string::npos) << r.out;

    const std::string descriptor = ReadAll(dir.path() / "descriptor.txt");
    // A result of 0 from rfind with start 0 means the text begins with this prefix. The first
    // cells are background 200 because the bar lies in the middle of its box.
    EXPECT_EQ(descriptor.rfind("Block[0]\r\n 200 200", 0), 0u);
    // Blocks count from 0, so the fifth bar is Block[4].
    EXPECT_NE(descriptor.find("Block[4]\r\n"), std::string::npos);
}

TEST_F(Train, NeedsFiveWormsInsideThePlate) {
    // Five positions are given, but 5,5 lies in the dark surround, so four remain, one short of
    // the minimum. This shows that an ignored position does not count.
    auto args = std::vector<std::string>{"train", frame, "--at", "5,5"};
    const auto at = At(4);
    args.insert(args.end(), at.begin(), at.end());
    args.insert(args.end(), {"--into", dir.path().string()});
    auto r = RunApp("nemacli", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Please Select more Targets (5 to 10)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("position 5,5 ignored"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "training.dat"));
}

// Training changes training.dat and descriptor.txt together or not at all.
TEST_F(Train, AFileThatCannotBeWrittenLeavesTheTrainingAsItWas) {
    ASSERT_TRUE(util::WriteLinesCrLf(dir.path() / "training.dat", {"xs 340", "mm 30"}).ok());
    const std::string before = ReadAll(dir.path() / "training.dat");
    // A folder holding the file's name makes the write fail whatever the permissions of the user
    // running the test.
    fs::create_directories(dir.path() / "descriptor.txt");
    auto args = std::vector<std::string>{"train", frame};
    // Eight worms are enough to train on, so the run gets past the count check and fails at the
    // writing.
    const auto at = At(8);
    args.insert(args.end(), at.begin(), at.end());
    args.insert(args.end(), {"--into", dir.path().string()});
    auto r = RunApp("nemacli", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("nemacli train: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("descriptor.txt: cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir.path() / "training.dat"), before);
    // A temporary file left behind by the abandoned write would raise this count to four.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "preview.pgm, training.dat and the descriptor folder only";
}

// --auto picks the worms itself and trains exactly as the same points given with --at.
TEST_F(Train, AutoPicksWormsAndTrainsOnThemAsOnGivenOnes) {
    // Separate folders, both without a training.dat, give the two runs the same starting state and
    // keep their results apart for the comparison.
    const fs::path autoDir = dir.path() / "auto", atDir = dir.path() / "at";
    fs::create_directories(autoDir);
    fs::create_directories(atDir);
    auto picked = RunApp("nemacli", {"train", "--auto", frame, "--into", autoDir.string()});
    ASSERT_EQ(picked.status, 0) << picked.err;

    std::vector<std::string> args = {"train", frame, "--into", atDir.string()};
    const auto lines = util::SplitLines(picked.out);
    size_t n = 0;
    // The picks must lead the output; the loop ends at the first other line, leaving n as the
    // number of picks.
    for (; n < lines.size() && lines[n].rfind("picked ", 0) == 0; ++n) {
        // Drops the 7 characters of "picked " and hands the rest back to --at unchanged, so both
        // runs train on the same text; the parsed numbers serve only the distance check.
        const std::string point = lines[n].substr(7);
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(point.c_str(), "%lf,%lf", &x, &y), 2) << lines[n];
        double nearest = 1e9;
        for (const auto& w : scene.worms) {
            nearest = std::min(nearest, std::hypot(w.x - x, w.y - y));
        }
        EXPECT_LE(nearest, 6) << lines[n] << " is no worm";
        args.insert(args.end(), {"--at", point});
    }
    EXPECT_GE(n, 5u) << picked.out;
    EXPECT_LE(n, 8u) << picked.out;

    auto given = RunApp("nemacli", args);
    ASSERT_EQ(given.status, 0) << given.err;
    // After its picks the automatic run must print the same text, from "xs " on, as the run with
    // given positions prints in all.
    EXPECT_EQ(picked.out.substr(picked.out.find("xs ")), given.out);
    EXPECT_EQ(ReadAll(autoDir / "training.dat"), ReadAll(atDir / "training.dat"));
    EXPECT_EQ(ReadAll(autoDir / "descriptor.txt"), ReadAll(atDir / "descriptor.txt"));
}

TEST_F(Train, AutoRefusesPositionsAndPlatesWithTooFewWorms) {
    PlateScene sparse;
    sparse.worms = ScatterWorms(sparse, 3, 100, 17);
    const std::string sparseFrame = (dir.path() / "sparse.pgm").string();
    ASSERT_TRUE(imaging::WritePgm(sparseFrame, RenderPlate(sparse, 17)).ok());
    // The first case uses the fixture's well-filled plate, so only the mix of --auto and --at can
    // be refused; the second has three worms where five are needed.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"train", "--auto", frame, "--at", "700,500"}, "does not go with --at"},
        {{"train", "--auto", sparseFrame},
         "nemacli train: " + sparseFrame + ": found 3 animal-like blobs; at least 5 are needed"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--into", dir.path().string()});
        auto r = RunApp("nemacli", args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Even the picks found before the refusal must not be printed.
        EXPECT_EQ(r.out.find("picked"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir.path() / "training.dat"));
    }
}

} // namespace
} // namespace nd::testing
