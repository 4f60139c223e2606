// The live pipeline on its own: a recorded station folder, recorded tool starts and the
// virtual clock. The run controller's tests drive it through whole runs; these hold the
// rules a whole run hides (one detector at a time, a stop during the preview's pause).
#include <gtest/gtest.h>

#include <filesystem>

#include "acquisition/run/live_pipeline.h"
#include "store/acquisition_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

namespace nd::acquisition {
namespace {

namespace fs = std::filesystem;

class LivePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.link.deviceAddress = "1.1.1.1";
        app.imageWidth = 1600;
        app.imageHeight = 1200;
        for (int n = 0; n <= 3; ++n) {
            dir.write("acq/img/c1_1_1_1f" + std::to_string(n) + ".jpg", "jpeg");
        }
        // picdec writes the grayscale frame; blobscan fails, leaving no detections.
        procs.onStart = [](const platform::CommandLine& c) {
            if (fs::path(c.program).stem() == "picdec") {
                std::ofstream(c.args[2]) << "P5\n1 1\n255\nx";
            }
        };
        pipeline.begin({(dir / "acq").string(), false, "-mm35"}, clock.nowMs());
    }

    // The frame each blobscan started so far was given.
    std::vector<std::string> Detected() const {
        std::vector<std::string> frames;
        for (const auto& c : procs.started) {
            if (fs::path(c.program).stem() == "blobscan") {
                frames.push_back(fs::path(c.args.front()).filename().string());
            }
        }
        return frames;
    }

    nd::testing::TempDir dir{"live"};
    platform::VirtualClock clock;
    platform::RecordingProcessStarter procs;
    RunView view;
    device::AppState app;
    LivePipeline pipeline{{clock, procs, view, app, dir.str()}};
    LiveFields fields{.xs = "335", .xe = "1170", .ys = "215", .ye = "1035", .lapseSeconds = 60};
};

TEST_F(LivePipelineTest, ADetectorThatLeftNoBlockHoldsTheNextForTheGraceTime) {
    ASSERT_TRUE(pipeline.step(fields));
    EXPECT_EQ(Detected(), std::vector<std::string>{"c1_1_1_1f1.pgm"});
    const long long detectorStarted = clock.nowMs();

    // Frame 2 is converted, but its detection waits: the first may still be appending.
    clock.advance(static_cast<int>(detectorStarted + kDetectionGraceMs - 1 - clock.nowMs()));
    ASSERT_TRUE(pipeline.step(fields));
    EXPECT_EQ(Detected().size(), 1u);
    EXPECT_EQ(pipeline.progress().lastConverted, 2);

    // After the grace time the first is taken as failed and frame 2's detection starts.
    clock.advance(1);
    ASSERT_TRUE(pipeline.step(fields));
    EXPECT_EQ(Detected(), (std::vector<std::string>{"c1_1_1_1f1.pgm", "c1_1_1_1f2.pgm"}));
}

TEST_F(LivePipelineTest, AStopDuringTheFirstFramesPauseStartsNoTool) {
    clock.onEvents = [&] { pipeline.cancel(); };
    ASSERT_TRUE(pipeline.step(fields));
    EXPECT_TRUE(procs.started.empty());
    EXPECT_TRUE(pipeline.progress().showFirstFrame);
    EXPECT_TRUE(fs::exists(dir / "preview.jpg")); // copied before the pause

    // Undisturbed, the same step shows the frame and goes on to convert it.
    clock.onEvents = nullptr;
    ASSERT_TRUE(pipeline.step(fields));
    EXPECT_FALSE(pipeline.progress().showFirstFrame);
    ASSERT_EQ(procs.started.size(), 2u);
    EXPECT_EQ(fs::path(procs.started[0].program).stem(), "picdec");
}

} // namespace
} // namespace nd::acquisition
