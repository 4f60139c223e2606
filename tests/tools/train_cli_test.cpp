// nemacli train on a synthetic frame: the trained ranges land in training.dat beside the
// settings they do not touch.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/pgm.h"
#include "tests/support/run_program.h"
#include "tests/tools/synthetic_plate.h"
#include "training/measure/sample_measure.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

class Train : public ::testing::Test {
protected:
    TempDir dir;
    PlateScene scene;
    std::string frame;
    void SetUp() override {
        scene.worms = ScatterWorms(scene, 12, 60, 31);
        frame = (dir.path() / "preview.pgm").string();
        ASSERT_TRUE(imaging::WritePgm(frame, RenderPlate(scene, 31)).ok());
    }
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

TEST_F(Train, WritesTheTrainedRangesAndKeepsTheOtherSettings) {
    ASSERT_TRUE(util::WriteLinesCrLf(dir.path() / "training.dat",
                                     {"xs 340", "xe 1165", "ys 215", "ye 1035", "bs 35", "pl 1",
                                      "ph 2", "pt 25", "tl 1", "th 2", "tt 15", "ll 1", "lh 2",
                                      "lt 30", "al 1", "at 40", "mt 3", "mm 30"})
                    .ok());
    auto args = std::vector<std::string>{"train", frame};
    const auto at = At(8);
    args.insert(args.end(), at.begin(), at.end());
    args.insert(args.end(), {"--into", dir.path().string()});
    auto r = RunApp("nemacli", args);
    ASSERT_EQ(r.status, 0) << r.err;

    auto img = imaging::ReadPgm(frame);
    const training::GrayView view{img->pixels.data(), img->width, img->height};
    std::vector<training::SampleMeasure> samples;
    for (size_t i = 0; i < 8; ++i) {
        samples.push_back(training::MeasureSample(view, std::lround(scene.worms[i].x),
                                                  std::lround(scene.worms[i].y), 36));
    }
    const auto t = training::FormatTrainedRanges(*training::AggregateSamples(samples));
    auto lines = util::ReadLines(dir.path() / "training.dat");
    ASSERT_TRUE(lines.ok());
    const std::vector<std::string> expected = {
        "xs 340",     "xe 1165", "ys 215",     "ye 1035",    "bs 35",      "pl " + t.pl,
        "ph " + t.ph, "pt 25",   "tl " + t.tl, "th " + t.th, "tt 15",      "ll " + t.ll,
        "lh " + t.lh, "lt 30",   "al " + t.al, "at 40",      "mt " + t.mt, "mm 30"};
    EXPECT_EQ(*lines, expected);
    EXPECT_NE(r.out.find("pl " + t.pl), std::string::npos) << r.out;

    const std::string descriptor = ReadAll(dir.path() / "descriptor.txt");
    EXPECT_EQ(descriptor.rfind("Block[0]\r\n ", 0), 0u);
    EXPECT_NE(descriptor.find("Block[7]\r\n"), std::string::npos);
}

TEST_F(Train, NeedsFiveWormsInsideThePlate) {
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
    fs::create_directories(dir.path() / "descriptor.txt");
    auto args = std::vector<std::string>{"train", frame};
    const auto at = At(8);
    args.insert(args.end(), at.begin(), at.end());
    args.insert(args.end(), {"--into", dir.path().string()});
    auto r = RunApp("nemacli", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("nemacli train: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("descriptor.txt: cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir.path() / "training.dat"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "preview.pgm, training.dat and the descriptor folder only";
}

} // namespace
} // namespace nd::testing
