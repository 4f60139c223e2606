// Runs the built nemacli on a small acquisition folder with hand-made detector files.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/tracking/detection_fixtures.h"
#include "tracking/assignment_linker.h"
#include "tracking/tracker.h"
#include "util/text_file.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ScratchFolder;

// What one run of the program gave back; status stays -1 until a run fills it in.
struct CliRun {
    int status = -1;
    std::string output; // standard output, then standard error
};

// Joins both streams, so a test that compares the whole output also shows that nothing else was
// printed on either of them.
CliRun Nemacli(const std::vector<std::string>& args) {
    const nd::testing::ProgramResult r = nd::testing::RunApp("nemacli", args);
    return {r.status, r.out + r.err};
}

// Three worms over frames 0-19; frame 3 has a flashed background and a stray detection.
void MakeAcquisition(const ScratchFolder& acq) {
    std::vector<Frame> frames;
    std::vector<testing::SampleRecord> samples;
    for (int k = 0; k <= 19; ++k) {
        // The first worm moves 2 px per frame in X, the second 1 px in Y and the third stays. They
        // are hundreds of pixels apart, so no worm can be taken for another.
        Frame f{k, {Blob{100 + 2 * k, 100}, Blob{400, 400 + k}, Blob{700, 700}}};
        if (k == 3) {
            f.blobs = {Blob{900, 900}};
        }
        frames.push_back(f);
        // The flash raises five of the seven samples from 100 to 200; the last two are the same in
        // every frame.
        const int level = k == 3 ? 200 : 100;
        samples.push_back({k, {level, level, level, level, level, 50, 60}});
    }
    testing::WriteBytes(acq / kWormsFile, testing::WormsFile(2, frames));
    testing::WriteBytes(acq / kImageFile, testing::ImageFile(testing::Points(7), samples));
    std::filesystem::create_directories(acq / "img");
    // The tests look only at the names of these files, so a placeholder text is enough as content.
    for (int k = 0; k <= 19; ++k) {
        testing::WriteBytes(acq / "img" / ("c1_1_1_1f" + std::to_string(k) + ".jpg"), "jpeg");
    }
    // The retrack takes its max travel of 12 from the mt line, as its output shows when no
    // --max-travel is given.
    testing::WriteBytes(acq / "training.dat", "xs 335\r\nmt  12\r\n");
}

TEST(NemacliEndToEnd, RetrackFiltersTheFlashedFrameAndRebuildsTracks) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    EXPECT_EQ(Nemacli({"bad-frames", acq.str()}).output, "3\n");

    const CliRun run = Nemacli({"retrack", acq.str()});
    ASSERT_EQ(run.status, 0) << run.output;
    // Without frame 3 there are 19 frames of 3 worms, which makes 57 rows. The stray detection
    // gives no fourth track.
    EXPECT_EQ(run.output, "frames taken out: 3\ntracks: 3\nrows: 57\nmax travel: 12\n");
    // The image of a frame taken out is kept under a new name with an m after the number.
    EXPECT_TRUE(std::filesystem::exists(acq / "img" / "c1_1_1_1f3m.jpg"));
    EXPECT_FALSE(std::filesystem::exists(acq / "img" / "c1_1_1_1f3.jpg"));
    auto lines = util::ReadLines(acq / kTrailsFile);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(lines->size(), 58u);
    EXPECT_EQ((*lines)[10], "4;0;108;100;0;30;6;4;0"); // frame 4 follows frame 2 directly
}

TEST(NemacliEndToEnd, AssignmentLinkerWritesItsOwnFileAndLeavesTheTracksAlone) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    ASSERT_EQ(Nemacli({"retrack", acq.str()}).status, 0);
    // Kept before the second run, so that the comparisons below show whether the assignment linker
    // touched this file.
    const std::string nearest = testing::ReadBytes(acq / kTrailsFile);

    const CliRun run = Nemacli({"retrack", acq.str(), "--linker", "assignment"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Frame 3 was taken out by the first run; the filter still finds it bad and skips it.
    EXPECT_EQ(run.output, "tracks: 3\nrows: 57\nmax travel: 12\n");
    EXPECT_EQ(testing::ReadBytes(acq / kTrailsFile), nearest);
    // Three animals that never meet: the same tracks as the nearest rule, in its format.
    EXPECT_EQ(testing::ReadBytes(acq / kAssignedTrailsFile), nearest);

    // --linker nearest is the default.
    ASSERT_EQ(Nemacli({"retrack", acq.str(), "--linker", "nearest"}).status, 0);
    EXPECT_EQ(testing::ReadBytes(acq / kTrailsFile), nearest);
}

// Wrong, missing and conflicting linker options must all be refused with status 1 before any track
// file is written.
TEST(NemacliEndToEnd, UnknownLinkerIsAUsageErrorNamingIt) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"retrack", acq.str(), "--linker", "hungarian"},
         "nemacli retrack: --linker needs \"nearest\" or \"assignment\", not \"hungarian\"\n"},
        {{"retrack", acq.str(), "--linker"},
         "nemacli retrack: --linker needs \"nearest\" or \"assignment\"\n"},
        {{"retrack", acq.str(), "--linker", "assignment", "--kalman"},
         "nemacli retrack: --kalman belongs to the nearest linker"},
    };
    for (const auto& c : cases) {
        const CliRun run = Nemacli(c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        // Searching backwards from position 0 matches only at the start, so the output must begin
        // with the message but may go on after it. The --kalman case relies on this, as its
        // expected text is only the beginning of the line.
        EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(acq / kTrailsFile));
    EXPECT_FALSE(std::filesystem::exists(acq / kAssignedTrailsFile));
}

TEST(NemacliEndToEnd, TrackLiveReplaysEveryBlockAsRecorded) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    // The stray blob at 900, 900 is about 283 px from the nearest worm, far beyond 28, so it
    // starts a track of its own. The three worms are missing in frame 3 and still go on with their
    // old tracks in frame 4, which keeps the total at 4.
    const CliRun run = Nemacli({"track-live", acq.str(), "--max-travel", "28"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("frames: 20\nlast frame: 19\n"), std::string::npos) << run.output;
    // The live tracker knows nothing of bad frames: frame 3's stray detection is a track.
    EXPECT_NE(run.output.find("tracks: 4\n"), std::string::npos) << run.output;
}

TEST(NemacliEndToEnd, ExportsPrintTheCsvPath) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    CliRun run = Nemacli({"export-detections", acq.str()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, (acq / "xy_worms.csv").string() + "\n");
    run = Nemacli({"export-samples", acq.str()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, (acq / "xy_image.csv").string() + "\n");
    // The header row starts with the number of points, 7, and then the first point, 10; 20.
    EXPECT_EQ(testing::ReadBytes(acq / "xy_image.csv").substr(0, 12), " 7, 10; 20, ");
}

TEST(NemacliEndToEnd, BadInputNamesTheFileAndOffset) {
    ScratchFolder acq;
    std::string bytes = testing::WormsFile(2, {Frame{0, {Blob{1, 1}}}, Frame{1, {Blob{2, 2}}}});
    // Each block takes 26 bytes. Dropping 3 of the 52 cuts into the closing bytes of the second
    // block, so its record is whole but the block is not.
    bytes.resize(bytes.size() - 3);
    testing::WriteBytes(acq / kWormsFile, bytes);
    // The header announces 4 points, which need 2 + 4 * 4 = 18 bytes, and only 4 are there. The
    // length is passed because the text starts with a zero byte and would otherwise end at once.
    testing::WriteBytes(acq / kImageFile, std::string("\x00\x04\x00\x01", 4));
    const struct {
        std::string command;
        std::string expected;
    } cases[] = {
        {"retrack", "xy_image.bin: file ends inside its header"},
        {"export-detections", "xy_worms.bin: block of 1 records runs past the end of the file"},
        {"bad-frames", "xy_image.bin: file ends inside its header"},
        {"export-samples", "xy_image.bin: file ends inside its header"},
    };
    for (const auto& c : cases) {
        const CliRun run = Nemacli({c.command, acq.str()});
        // Data that cannot be read gives status 2; a usage error or a missing folder gives 1.
        EXPECT_EQ(run.status, 2) << c.command << ": " << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos)
            << c.command << ": " << run.output;
        EXPECT_NE(run.output.find("offset"), std::string::npos) << c.command;
    }
    // The damaged samples file ends only the bad-frame filter: the retrack goes on to the
    // detections, refuses them and publishes no track file; without the samples file it
    // does the same.
    EXPECT_FALSE(std::filesystem::exists(acq / kTrailsFile));
    // With the samples gone, the error can only come from the detections, whose second block
    // starts at offset 26.
    std::filesystem::remove(acq / kImageFile);
    const CliRun refused = Nemacli({"retrack", acq.str()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("error processing all routes file"), std::string::npos);
    EXPECT_NE(refused.output.find("offset 26"), std::string::npos) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(acq / kTrailsFile));
    const CliRun missing = Nemacli({"retrack", (acq / "none").string()});
    EXPECT_EQ(missing.status, 1);
}

TEST(NemacliEndToEnd, MaxTravelMustBeAPositiveNumber) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    for (const char* command : {"retrack", "track-live"}) {
        // nan and the infinities can pass as numbers in common text conversions, so checking that
        // the text parses would not be enough. The values with a minus sign must be read as the
        // value of --max-travel and quoted in the message, not taken for another option.
        for (const char* travel : {"-1", "0", "nan", "-inf", "inf", "abc"}) {
            const CliRun run = Nemacli({command, acq.str(), "--max-travel", travel});
            EXPECT_EQ(run.status, 1) << command << " " << travel;
            EXPECT_EQ(run.output, std::string("nemacli ") + command +
                                      ": --max-travel needs a number of pixels above 0, not \"" +
                                      travel + "\"\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(acq / kTrailsFile));
}

// A command that fails leaves the track file it would have replaced as it was.
TEST(NemacliEndToEnd, FailedTrackingLeavesTheEarlierTracks) {
    ScratchFolder acq;
    MakeAcquisition(acq);
    // A first successful run puts a track file in place, which the failing runs below could
    // damage.
    ASSERT_EQ(Nemacli({"retrack", acq.str()}).status, 0);
    const std::string good = testing::ReadBytes(acq / kTrailsFile);
    // Frames 0-9 sound, then a block of 40 bytes whose first X has an invalid first byte.
    std::vector<Frame> frames;
    for (int k = 0; k <= 10; ++k) {
        frames.push_back(Frame{k, {Blob{100 + 2 * k, 100}, Blob{400, 400 + k}}});
    }
    std::string worms = testing::WormsFile(2, frames);
    ASSERT_EQ(worms.size(), 11u * 40);
    // Block 10 starts at 400 and its first record at 406 with the index byte, so 407 is the high
    // byte of X. Ten sound frames come before it, so a command may have tracks in hand when it
    // fails, and these must not reach the published file.
    worms[400 + 7] = static_cast<char>(0x80);
    testing::WriteBytes(acq / kWormsFile, worms);
    // Without the samples there is no bad-frame filter, so both commands meet the same detections.
    std::filesystem::remove(acq / kImageFile);
    for (const char* command : {"retrack", "track-live"}) {
        const CliRun run = Nemacli({command, acq.str()});
        EXPECT_EQ(run.status, 2) << command << ": " << run.output;
        EXPECT_EQ(testing::ReadBytes(acq / kTrailsFile), good) << command;
    }
    // A folder in the detections' place is named as such.
    std::filesystem::remove(acq / kWormsFile);
    // The name now exists but cannot be read as a file, so the commands must say that it is not a
    // file.
    std::filesystem::create_directories(acq / kWormsFile);
    for (const char* command : {"retrack", "track-live", "export-detections"}) {
        const CliRun run = Nemacli({command, acq.str()});
        EXPECT_NE(run.status, 0) << command;
        EXPECT_NE(run.output.find("xy_worms.bin: is not a file"), std::string::npos)
            << command << ": " << run.output;
        EXPECT_EQ(testing::ReadBytes(acq / kTrailsFile), good) << command;
    }
    // The iterator does not go into subfolders, so img counts as one entry. xy_image.bin was
    // removed above and is not among the four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(acq.path()),
                            std::filesystem::directory_iterator()),
              4)
        << "img, training.dat, xy_worms.bin and worm_trails.csv only: no temporary file";
}

} // namespace
} // namespace nd::tracking
