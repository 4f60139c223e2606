// The batch controller on recordings of the simulated instrument: LOAD, verification
// with its question and renaming, the stop button, and the activity processing with the
// real picdec; nemacli gives the same check file and the same activity.
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/batch_controller.h"
#include "tests/batch/batch_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"
#include "util/text_file.h"

namespace nd::batch {
namespace {

namespace fs = std::filesystem;
using platform::Answer;
using testing::TempDir;

// The installation folder holds a copy of the real picdec; the starter runs it to the
// end, as a converter that is quick enough for the controller's first look.
class RunningStarter : public platform::ProcessStarter {
public:
    // Blocks until the program ends, so its output file is complete when start returns. A nonzero
    // exit status is reported as a failed start, and the command is recorded either way.
    bool start(const platform::CommandLine& c) override {
        started.push_back(c);
        return testing::RunProgram(c.program, c.args).status == 0;
    }
    int endStarted(const std::string&) override { return 0; }
    std::vector<platform::CommandLine> started;
};

// The controller is declared last because it is built from the members above it, and so it is also
// destroyed before them. picdec is copied in only after the controller has been constructed, but
// before a test can use it.
struct Screen {
    TempDir install{"batch_inst"};
    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    RunningStarter starter;
    BatchController controller{install.str(), clock, dialogs, starter};
    // A copy, not a link: Windows makes links only with extra rights.
    Screen() {
        const std::string picdec = platform::ExecutableName("picdec");
        fs::copy_file(fs::path(NEMADESK_APP_DIR) / picdec, install / picdec);
    }
    std::vector<std::string> checkFile() const {
        // An unreadable or absent check file gives an empty list, so a test sees a wrong line
        // count instead of a crash.
        auto lines = util::ReadLines(install / "verificador.txt");
        return lines ? *lines : std::vector<std::string>{};
    }
};

// 60 frames with frame 17 brightened above the plate and frame 30 missing, recorded once.
class Recording : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one recording. A test that renames or adds
    // frames must work on copy(), or the tests after it would see a changed folder.
    static void SetUpTestSuite() {
        dir_ = new TempDir("batch_rec");
        img_ = testing::RecordFrames(dir_->path() / "acq", 60);
        ASSERT_FALSE(img_.empty());
        testing::BrightenAbovePlate(img_ + "/c1_1_1_1f17.jpg");
        fs::remove(img_ + "/c1_1_1_1f30.jpg");
    }
    static void TearDownTestSuite() { delete dir_; }
    // A fresh copy of the recording for tests that change it.
    std::string copy(const TempDir& into) const {
        fs::copy(dir_->path() / "acq", into / "acq", fs::copy_options::recursive);
        return (into / "acq" / "img").string();
    }
    static TempDir* dir_;
    static std::string img_;
};
TempDir* Recording::dir_ = nullptr;
std::string Recording::img_;

TEST_F(Recording, VerificationFlagsTheBrightFrameAndRenamesItOnYes) {
    TempDir work;
    const std::string img = copy(work);
    Screen s;
    // The answer is queued before verify, because the question is asked and answered inside that
    // call.
    s.dialogs.scriptAnswer(Answer::Yes);
    s.controller.chooseFolder(img);
    s.controller.verify();

    const auto lines = s.checkFile();
    // Two heading lines, then one line for each of the 60 frames except the missing frame 30.
    ASSERT_EQ(lines.size(), 2u + 59u);
    EXPECT_EQ(lines[0], img);
    EXPECT_EQ(lines[1], "File v1 v2 v3 v4");
    int flagged = 0;
    for (const auto& line : lines) {
        // rfind with position 0 tests for a prefix. The blank after the number makes it match the
        // whole frame number.
        EXPECT_NE(line.rfind("c1_1_1_1f30 ", 0), 0u) << "the missing frame has no line";
        if (line.find(" *") != std::string::npos) {
            ++flagged;
            EXPECT_EQ(line.rfind("c1_1_1_1f17 0 ", 0), 0u) << line;
        }
    }
    EXPECT_EQ(flagged, 1);
    const auto texts = s.dialogs.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Reading Error [17]. RENAME?");
    EXPECT_EQ(texts[1], "OK Renaming file #17");
    EXPECT_TRUE(fs::exists(img + "/c1_1_1_1f17m.jpg"));
    EXPECT_FALSE(fs::exists(img + "/c1_1_1_1f17.jpg"));
    // The virtual clock records the waits asked of it, so this pins a single wait of 500 for the
    // one renamed frame.
    EXPECT_EQ(s.clock.waits(), std::vector<int>{500});
    EXPECT_EQ(s.controller.view().current, "59");

    // nemacli on the original recording writes the same check file.
    TempDir cliInstall;
    // The command line gets the shared recording, where frame 17 still has its name; the working
    // copy has already been renamed and would give other lines.
    const auto r = testing::RunApp("nemacli", {"verify", img_, "--install", cliInstall.str()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("reading errors: 17\n"), std::string::npos) << r.out;
    auto cliLines = *util::ReadLines(cliInstall / "verificador.txt");
    cliLines[0] = img; // the folder text differs
    EXPECT_EQ(cliLines, lines);
}

TEST_F(Recording, NoRenameOnNoAndAFailedCopyKeepsTheFrame) {
    TempDir work;
    const std::string img = copy(work);
    {
        // The scope ends this screen before the second run, which reuses the same folder. That run
        // depends on No having left frame 17 in place.
        Screen s;
        s.dialogs.scriptAnswer(Answer::No);
        s.controller.chooseFolder(img);
        s.controller.verify();
        EXPECT_EQ(s.dialogs.texts().size(), 1u);
        EXPECT_TRUE(fs::exists(img + "/c1_1_1_1f17.jpg"));
    }
    // A folder under the moved name makes the copy fail, so the original must stay.
    fs::create_directories(img + "/c1_1_1_1f17m.jpg");
    Screen s;
    s.dialogs.scriptAnswer(Answer::Yes);
    s.controller.chooseFolder(img);
    s.controller.verify();
    ASSERT_EQ(s.dialogs.texts().size(), 2u);
    EXPECT_EQ(s.dialogs.texts()[1], "error renaming File #17");
    EXPECT_TRUE(fs::is_regular_file(img + "/c1_1_1_1f17.jpg"));
}

TEST_F(Recording, StopEndsTheVerificationWithoutFurtherOutput) {
    Screen s;
    s.controller.chooseFolder(img_);
    int pumps = 0;
    // The handler runs inside verify, when the controller lets events through. The nested verify
    // call comes before the stop, while the first one is still busy, and must return without
    // starting over.
    s.clock.onEvents = [&] {
        if (++pumps == 2) {
            s.controller.verify(); // a second press while it runs does nothing
            s.controller.stopVerify();
        }
    };
    s.controller.verify();
    // Just the two heading lines are there: no frame lines are written when the run is stopped
    // before judging.
    EXPECT_EQ(s.checkFile().size(), 2u);
    EXPECT_TRUE(s.dialogs.texts().empty());
    EXPECT_EQ(s.controller.view().current, "5");
    EXPECT_FALSE(s.controller.busy());
}

TEST(BatchLoad, AskedToCopyFrameOneAndReadsTheAcquisitionsRegion) {
    TempDir acq;
    const std::string img = testing::RecordFrames(acq.path(), 3);
    ASSERT_FALSE(img.empty());
    fs::remove(img + "/c1_1_1_1f0.jpg");
    // RecordFrames returns the img folder inside acq, so this file lies one level above the folder
    // chosen below, where the acquisition's region is looked up.
    acq.write("training.dat", "xs 300\r\nxe 1100\r\nys 200\r\nye 1000\r\n");

    Screen s;
    s.controller.chooseFolder(img);
    s.controller.load(); // answered No
    EXPECT_EQ(s.dialogs.texts(),
              std::vector<std::string>{"File 0 not found. Copy File1 to File0?"});
    EXPECT_FALSE(fs::exists(img + "/c1_1_1_1f0.jpg"));
    EXPECT_EQ(s.controller.picture().kind, PictureState::Kind::Empty);

    // The refused load left frame 0 absent, so the same question comes again and this time the
    // copy is made.
    s.dialogs.scriptAnswer(Answer::Yes);
    s.controller.load();
    EXPECT_TRUE(fs::exists(img + "/c1_1_1_1f0.jpg"));
    EXPECT_EQ(s.controller.view().region.x1, "300");
    EXPECT_EQ(s.controller.view().region.y2, "1000");
    EXPECT_EQ(s.controller.picture().kind, PictureState::Kind::Frame);
    EXPECT_TRUE(s.controller.picture().outline);

    Screen empty;
    TempDir nothing;
    empty.controller.chooseFolder(nothing.str());
    // With no frame 1 either, there is nothing to offer for copying. The three equal texts show
    // that each action reports once and then gives up.
    for (auto action :
         {&BatchController::load, &BatchController::verify, &BatchController::process}) {
        (empty.controller.*action)();
    }
    EXPECT_EQ(empty.dialogs.texts(), std::vector<std::string>(3, "File 0 not found"));
}

// Runs the processing to its end, one timer tick at a time.
int ProcessAll(Screen& s) {
    // process toggles, so this helper must be called while no run is active. The limit of 1000
    // ticks ends the loop if the processing never finishes by itself.
    s.controller.process();
    int ticks = 0;
    while (s.controller.processing() && ticks < 1000) {
        s.controller.tick();
        ++ticks;
    }
    return ticks;
}

std::string CliActivity(const std::string& img, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"activity", img};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = testing::RunApp("nemacli", args);
    const auto at = r.out.find("ACTIVITY= ");
    // Takes the text between the 10-character label and the line end: in "ACTIVITY= 495\n" the
    // line feed is at 13, so 13 - 0 - 10 = 3 characters. Without the label the whole output is
    // returned, so a failed comparison shows what was printed.
    return at == std::string::npos ? r.out + r.err
                                   : r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
}

TEST_F(Recording, ProcessingToMaxTenIsOneBlockAndOneFrameAsOnTheCommandLine) {
    Screen s;
    s.controller.chooseFolder(img_);
    // Frames 0 to 10 take one tick each. The maximum is not set here, so the screen's starting
    // value has to agree with the --max 10 given to nemacli.
    EXPECT_EQ(ProcessAll(s), 11);
    EXPECT_EQ(s.controller.view().current, "11");
    EXPECT_EQ(s.controller.view().processCaption, "Process");
    ASSERT_NE(s.controller.run(), nullptr);
    EXPECT_EQ(s.controller.run()->blocks(), 1);
    EXPECT_EQ(s.controller.run()->position(), 1);
    EXPECT_EQ(s.controller.view().activity, CliActivity(img_, {"--max", "10"}));
    // Equality with nemacli would also hold if both gave 0, so this demands real activity.
    EXPECT_GT(std::stoi(s.controller.view().activity), 0) << "worms crawl on the plate";
    // Frame 0 once at the start, then every frame of the run.
    ASSERT_EQ(s.starter.started.size(), 12u);
    EXPECT_EQ(s.starter.started[0].args,
              (std::vector<std::string>{"-grayscale", "-scale", "1/8", "-outfile",
                                        (s.install / "preview.pgm").string(),
                                        (fs::path(img_) / "c1_1_1_1f0.jpg").string()}));
    EXPECT_EQ(s.controller.picture().kind, PictureState::Kind::Gray);
    // 1600 x 1200 at 1/8 is 200 x 150, which is 30000 bytes.
    EXPECT_EQ(s.controller.picture().gray.size(), 30000u);
}

TEST_F(Recording, MissingFramesRepeatThePreviousPictureAndMicrobeamUsesAQuarter) {
    // Frames 25 to 39 hold the missing frame 30; in microbeam mode pictures are read
    // as 160 x 120.
    Screen s;
    s.controller.chooseFolder(img_);
    s.controller.view().max = "39";
    s.controller.view().micro = true;
    ProcessAll(s);
    // Frames 0 to 39 make four blocks of ten only if the missing frame 30 still takes its place in
    // its block.
    EXPECT_EQ(s.controller.run()->blocks(), 4);
    EXPECT_EQ(s.controller.view().activity, CliActivity(img_, {"--max", "39", "--microbeam"}));
    EXPECT_EQ(s.starter.started.back().args[2], "1/4");
    // A scale of 1/4 gives 400 x 300 pixels, but just the first 160 * 120 = 19200 bytes are kept.
    EXPECT_EQ(s.controller.picture().gray.size(), 19200u);
}

TEST_F(Recording, PressingProcessAgainStopsIt) {
    Screen s;
    s.controller.chooseFolder(img_);
    s.controller.view().max = "50";
    s.controller.process();
    EXPECT_EQ(s.controller.view().processCaption, "STOP");
    s.controller.tick();
    s.controller.tick();
    s.controller.process();
    EXPECT_FALSE(s.controller.processing());
    EXPECT_EQ(s.controller.view().processCaption, "Process");
    // A late timer tick after the stop must change nothing: the count stays at the 2 reached by
    // the two ticks before it.
    s.controller.tick();
    EXPECT_EQ(s.controller.view().current, "2");
}

} // namespace
} // namespace nd::batch
