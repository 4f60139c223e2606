/*
 * Checks the filter that finds frames whose brightness samples stray from their neighbours,
 * renames their images and reports which frames may be tracked. The tests write a synthetic
 * samples file and placeholder images into a scratch folder, run the filter, then look at its
 * result, the folder and the recorded operator dialogue. Script supplies that dialogue through
 * callbacks; the later tests use the platform dialogs and clock through adapters instead. The last
 * tests run the filter as the first stage of rebuilding tracks and choose a background image.
 */
#include "workbench/core/bad_frames.h"

#include <gtest/gtest.h>

#include "tests/tracking/detection_fixtures.h"
#include "tracking/detection_files.h"

namespace nd::workbench {
namespace {

using testing::SampleRecord;
using testing::ScratchFolder;
using tracking::kImageFile;

// Frames first..last with all samples at `level` (N samples), then the given overrides
// of the first sample.
std::vector<SampleRecord> Level(int first, int last, int level, int n,
                                std::vector<std::pair<int, int>> firstSample = {}) {
    std::vector<SampleRecord> records;
    for (int f = first; f <= last; ++f) {
        // Each record starts with n equal values, so the only deviation in the data is the one an
        // override puts in.
        SampleRecord r{f, std::vector<int>(static_cast<std::size_t>(n), level)};
        for (const auto& [frame, value] : firstSample) {
            // An override for a frame outside first..last has no effect. One that matches writes
            // element 0, so n must then be at least 1.
            if (frame == f) {
                r.values[0] = value;
            }
        }
        records.push_back(r);
    }
    return records;
}

// n must equal the number of values in each record, because the point list written ahead of the
// records is built from it.
void WriteSamples(const ScratchFolder& acq, int n, const std::vector<SampleRecord>& records) {
    testing::WriteBytes(acq / kImageFile, testing::ImageFile(testing::Points(n), records));
}

// Creates images for frames 0 to last inclusive. Their content is a single letter, so they serve
// tests that depend on file names, not on pictures.
void MakeFrames(const ScratchFolder& acq, int last) {
    std::filesystem::create_directories(acq / "img");
    for (int k = 0; k <= last; ++k) {
        testing::WriteBytes(acq / "img" / ("c1_1_1_1f" + std::to_string(k) + ".jpg"), "x");
    }
}

// Plays the operator: it hands out prepared answers and records what was shown, asked, told and
// waited for. The callbacks from services() hold a pointer to this object, so it must outlive them
// and must not be moved or copied while they are in use.
struct Script {
    std::vector<std::string> told;
    std::vector<std::string> asked;
    std::vector<int> shown;
    std::vector<int> waits;
    std::vector<bool> answers; // taken in order; Yes when exhausted
    FilterServices services() {
        return FilterServices{[this](const std::string&, int n) { shown.push_back(n); },
                              [this](const std::string& q) {
                                  asked.push_back(q);
                                  // The answer is taken as a plain bool before the erase, since
                                  // front() of a vector<bool> is a proxy into the storage that the
                                  // erase changes.
                                  const bool yes = answers.empty() || answers.front();
                                  if (!answers.empty()) {
                                      answers.erase(answers.begin());
                                  }
                                  return yes;
                              },
                              [this](const std::string& t) { told.push_back(t); },
                              [this](int ms) { waits.push_back(ms); }};
    }
};

TEST(FindBadFrames, ToleranceIsSixPercentOfTheBlockAverageButAtLeastThree) {
    const struct {
        const char* name;
        int level;
        int odd;
        bool bad;
    } cases[] = {
        {"bright, far off", 100, 90, true}, // average 99.9, tolerance 5.99
        {"bright, near", 100, 95, false},
        {"dark, far off", 20, 16, true}, // tolerance 3, not 1.2
        {"dark, near", 20, 18, false},
    };
    // Only the first sample of frame 42 is odd, and that one sample is enough to condemn the
    // frame. At 90 it is 9.9 off the average of 99.9, beyond 5.99; at 95 it is 4.95 off and
    // passes. In the dark, 16 is 3.96 off, beyond the floor of 3, while 18 is 1.98 off and passes,
    // although six percent would be only 1.2.
    for (const auto& c : cases) {
        ScratchFolder acq;
        WriteSamples(acq, 5, Level(0, 99, c.level, 5, {{42, c.odd}}));
        auto bad = FindBadFrames(acq.str());
        ASSERT_TRUE(bad.ok()) << c.name;
        EXPECT_EQ(*bad, c.bad ? "42" : "") << c.name;
    }
}

TEST(FindBadFrames, BlocksOfAHundredFramesAreJudgedApart) {
    // Frames 100-199 sit at 150: they are bad only against block 0's average.
    ScratchFolder acq;
    auto records = Level(0, 99, 100, 6);
    // Frame 150 has 100 in its first sample, normal for block 0 but 49.5 below its own block's
    // average of 149.5, where the tolerance is about 9.
    const auto second = Level(100, 199, 150, 6, {{150, 100}});
    records.insert(records.end(), second.begin(), second.end());
    records.push_back({301, std::vector<int>(6, 0)}); // beyond the last frame: reading ends
    // All zeros would make frame 5 bad if this record were read; its absence from the result shows
    // that reading stopped at frame 301.
    records.push_back({5, std::vector<int>(6, 0)});
    WriteSamples(acq, 6, records);
    EXPECT_EQ(*FindBadFrames(acq.str()), "150");
}

TEST(FindBadFrames, NothingToJudge) {
    ScratchFolder acq;
    EXPECT_EQ(*FindBadFrames(acq.str()), ""); // no xy_image.bin
    WriteSamples(acq, 4, Level(0, 99, 100, 4, {{7, 0}}));
    EXPECT_EQ(*FindBadFrames(acq.str()), ""); // fewer than five samples
    testing::WriteBytes(acq / kImageFile, std::string(1, '\x05'));
    EXPECT_EQ(*FindBadFrames(acq.str()), ""); // one byte: N = 0
    // The length is given explicitly because the bytes contain zeros, which would otherwise end
    // the string early. The error must name offset 5, where these five bytes end.
    testing::WriteBytes(acq / kImageFile, std::string("\x00\x05\x00\x01\x00", 5));
    auto shortHeader = FindBadFrames(acq.str());
    ASSERT_FALSE(shortHeader.ok());
    EXPECT_NE(shortHeader.error().find("xy_image.bin"), std::string::npos);
    EXPECT_NE(shortHeader.error().find("offset 5"), std::string::npos) << shortHeader.error();
}

TEST(MoveFrameOut, RenamesTheFrameUnlessTheOperatorSaysNo) {
    ScratchFolder acq;
    MakeFrames(acq, 20);
    Script script;
    // The first call is answered No and must leave the file alone; the second is answered Yes and
    // renames it.
    script.answers = {false, true};
    EXPECT_FALSE(MoveFrameOut(acq.str(), 5, true, script.services()));
    EXPECT_TRUE(std::filesystem::exists(acq / "img" / "c1_1_1_1f5.jpg"));
    EXPECT_TRUE(MoveFrameOut(acq.str(), 5, true, script.services()));
    EXPECT_FALSE(std::filesystem::exists(acq / "img" / "c1_1_1_1f5.jpg"));
    EXPECT_TRUE(std::filesystem::exists(acq / "img" / "c1_1_1_1f5m.jpg"));
    // The frame number is matched as a whole: 15 also ends in 5 and must stay.
    EXPECT_TRUE(std::filesystem::exists(acq / "img" / "c1_1_1_1f15.jpg"));
    EXPECT_EQ(script.asked,
              (std::vector<std::string>{"Set #5 as bad image?", "Set #5 as bad image?"}));
    EXPECT_EQ(script.shown, (std::vector<int>{5, 5}));
    // The question is asked and the frame shown both times, but the pause happens once, for the
    // frame that was really renamed.
    EXPECT_EQ(script.waits, std::vector<int>{500});

    EXPECT_FALSE(MoveFrameOut(acq.str(), 5, false)); // already out of the sequence
    // A frame that never existed and an empty folder name both give false as well, without an
    // exception.
    EXPECT_FALSE(MoveFrameOut(acq.str(), 99, false));
    EXPECT_FALSE(MoveFrameOut("", 1, false));
}

TEST(FilterBadFrames, AsksAboutEachBadFrameAndExcludesAllOfThem) {
    ScratchFolder acq;
    MakeFrames(acq, 99);
    WriteSamples(acq, 6, Level(0, 99, 100, 6, {{10, 50}, {20, 50}}));
    Script script;
    script.answers = {false, true};
    auto result = FilterBadFrames(acq.str(), true, script.services());
    ASSERT_TRUE(result.ok()) << result.error();
    // Frame 10 was answered No, so it keeps its image and is not listed.
    EXPECT_EQ(result->takenOut, "20");
    EXPECT_EQ(script.told, std::vector<std::string>{"File Filtered: 20"});
    const auto& u = result->table.usability;
    EXPECT_FALSE(u.usable(10)); // kept by the operator, still not tracked
    EXPECT_FALSE(u.usable(20));
    EXPECT_TRUE(u.usable(11));
    EXPECT_FALSE(u.usable(100)); // no record
    // This is the highest frame number recorded, not the count of records, which is 100.
    EXPECT_EQ(result->table.recordedFrames, 99);
    EXPECT_EQ(result->table.sampleCount, 6);
}

TEST(FilterBadFrames, ElevenBadFramesFilterNothing) {
    ScratchFolder acq;
    MakeFrames(acq, 99);
    std::vector<std::pair<int, int>> odd;
    // The odd frames are 1, 6, 11 and so on up to 51.
    for (int k = 0; k < 11; ++k) {
        odd.emplace_back(5 * k + 1, 30);
    }
    WriteSamples(acq, 6, Level(0, 99, 100, 6, odd));
    Script script;
    auto result = FilterBadFrames(acq.str(), true, script.services());
    ASSERT_TRUE(result.ok());
    // Over the limit the filter gives up as a whole: it says so once, asks nothing, renames
    // nothing and leaves even frame 1 usable. The call still succeeds.
    EXPECT_EQ(result->takenOut, "");
    EXPECT_EQ(script.told, std::vector<std::string>{"Bad image filter not applied"});
    EXPECT_TRUE(script.asked.empty());
    EXPECT_TRUE(result->table.usability.usable(1));
    EXPECT_TRUE(std::filesystem::exists(acq / "img" / "c1_1_1_1f1.jpg"));
}

TEST(FilterBadFrames, FiveBadFramesPassTheTrackFilterButNotTheStackFilter) {
    std::vector<std::pair<int, int>> odd;
    // Frames 3, 13, 23, 33 and 43 get 30. That pulls the first sample's average down to 96.5, with
    // a tolerance of 5.79, so the frames at 100 are only 3.5 off and stay good.
    for (int k = 0; k < 5; ++k) {
        odd.emplace_back(10 * k + 3, 30);
    }
    {
        ScratchFolder acq;
        MakeFrames(acq, 99);
        WriteSamples(acq, 6, Level(0, 99, 100, 6, odd));
        Script script;
        // Refusing to filter is not an error: the result is ok and holds false. Nothing has been
        // renamed, so the same folder can serve the track filter just below.
        auto applied = FilterBadFramesForStack(acq.str(), true, script.services());
        ASSERT_TRUE(applied.ok());
        EXPECT_FALSE(*applied);
        EXPECT_EQ(script.told, std::vector<std::string>{"Bad image filter not applied"});
        EXPECT_TRUE(std::filesystem::exists(acq / "img" / "c1_1_1_1f3.jpg"));
        // With false the frames are renamed without any services to ask.
        auto result = FilterBadFrames(acq.str(), false);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->takenOut, "3;13;23;33;43");
        EXPECT_FALSE(std::filesystem::exists(acq / "img" / "c1_1_1_1f3.jpg"));
    }
    {
        ScratchFolder acq;
        MakeFrames(acq, 99);
        // Dropping frame 43 leaves four bad frames, which the stack filter accepts. It needs a
        // fresh folder because the first one has had its frames renamed.
        odd.pop_back();
        WriteSamples(acq, 6, Level(0, 99, 100, 6, odd));
        auto applied = FilterBadFramesForStack(acq.str(), false);
        ASSERT_TRUE(applied.ok());
        EXPECT_TRUE(*applied);
        EXPECT_FALSE(std::filesystem::exists(acq / "img" / "c1_1_1_1f33.jpg"));
    }
}

TEST(FilterBadFrames, UsabilityWhenSamplesCannotJudge) {
    ScratchFolder acq;
    MakeFrames(acq, 99);
    // No xy_image.bin: every frame with a detection block is usable.
    auto none = FilterBadFrames(acq.str(), false);
    ASSERT_TRUE(none.ok());
    // An empty optional means there is no record table to consult, which is why frame 250 passes
    // although images exist only up to 99.
    EXPECT_FALSE(none->table.usability.recorded.has_value());
    EXPECT_TRUE(none->table.usability.usable(250));

    // Five samples: the table is not built, but the bad frames found stay out.
    WriteSamples(acq, 5, Level(0, 50, 100, 5, {{7, 10}}));
    auto five = FilterBadFrames(acq.str(), false);
    ASSERT_TRUE(five.ok());
    EXPECT_FALSE(five->table.usability.recorded.has_value());
    EXPECT_FALSE(five->table.usability.usable(7));
    // Frame 80 lies past the last record, 50, but without a table a missing record does not count
    // against it.
    EXPECT_TRUE(five->table.usability.usable(80));
}

TEST(FilterBadFrames, TableStopsAtADecreasingFrameAndFillsGaps) {
    ScratchFolder acq;
    // The first five samples are 100 throughout, so no frame is judged bad. The levels checked
    // below come from the last two: frame 0 has 10 and 30, giving a mean of 20 with a deviation of
    // 10.
    std::vector<SampleRecord> records{
        {0, {100, 100, 100, 100, 100, 10, 30}}, {3, {100, 100, 100, 100, 100, 40, 40}},
        {3, {100, 100, 100, 100, 100, 20, 40}}, {6, {100, 100, 100, 100, 100, 50, 50}},
        {2, {100, 100, 100, 100, 100, 0, 0}},   {9, {100, 100, 100, 100, 100, 0, 0}}};
    WriteSamples(acq, 7, records);
    auto result = FilterBadFrames(acq.str(), false);
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& t = result->table;
    EXPECT_TRUE(t.usability.usable(0));
    EXPECT_FALSE(t.usability.usable(1));
    EXPECT_TRUE(t.usability.usable(3));
    EXPECT_TRUE(t.usability.usable(6));
    EXPECT_FALSE(t.usability.usable(9)); // after the decreasing frame number
    EXPECT_EQ(t.recordedFrames, 6);
    // The table is indexed by frame number and includes the gaps, so frames 0 to 6 make seven
    // entries.
    ASSERT_EQ(t.frames.size(), 7u);
    EXPECT_EQ(t.frames[0].meanLevel, 20);
    EXPECT_EQ(t.frames[0].deviation, 10);
    EXPECT_EQ(t.frames[2].meanLevel, 20); // takes frame 0's samples
    EXPECT_EQ(t.frames[3].meanLevel, 30); // the repeated record wins
    // Frame 5 is a gap too and repeats frame 3, whose second record with 20 and 40 replaced the
    // first.
    EXPECT_EQ(t.frames[5].meanLevel, 30);
}

} // namespace
} // namespace nd::workbench

#include "tests/support/test_doubles.h"
#include "workbench/core/service_adapters.h"

namespace nd::workbench {
namespace {

TEST(ServiceAdapters, FilterAsksThroughTheDialogsAndWaitsOnTheClock) {
    ScratchFolder acq;
    MakeFrames(acq, 99);
    WriteSamples(acq, 6, Level(0, 99, 100, 6, {{10, 50}, {20, 50}}));
    platform::ScriptedDialogs dialogs;
    dialogs.scriptAnswer(platform::Answer::No);
    dialogs.scriptAnswer(platform::Answer::Yes);
    platform::VirtualClock clock;
    auto result = FilterBadFrames(acq.str(), true, FilterServicesFrom(dialogs, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->takenOut, "20");
    // Questions and messages land in one list here, so their order is checked along with their
    // wording. The single wait belongs to frame 20, the one answered Yes.
    EXPECT_EQ(dialogs.texts(),
              (std::vector<std::string>{"Set #10 as bad image?", "Set #20 as bad image?",
                                        "File Filtered: 20"}));
    EXPECT_EQ(clock.waits(), std::vector<int>{500});
}

TEST(ServiceAdapters, ExportTellsAndOpensTheCsv) {
    ScratchFolder acq;
    // The smallest useful samples file: one point and one record, frame 0 with the value 9.
    testing::WriteBytes(acq / tracking::kImageFile, testing::ImageFile({{1, 2}}, {{0, {9}}}));
    platform::ScriptedDialogs dialogs;
    platform::RecordingFileBrowser browser;
    auto csv = tracking::ExportSamplesCsv(acq.str(), ExportServicesFrom(dialogs, browser));
    ASSERT_TRUE(csv.ok());
    EXPECT_EQ(dialogs.texts(),
              std::vector<std::string>{"Exporting xy_image.bin File to ascii finished"});
    // The path opened is the same one the export returns to its caller.
    EXPECT_EQ(browser.opened, std::vector<std::string>{*csv});
}

} // namespace
} // namespace nd::workbench

#include "util/paths.h"
#include "workbench/core/track_rebuild.h"

namespace nd::workbench {
namespace {

TEST(RebuildTracks, BadFramesFoundAfterDetectionKeepTheirBlocksOutOfTheTracks) {
    // The detector wrote blocks for frames 0-99; frame 50 is flashed and its block holds
    // a stray blob far from the worm.
    ScratchFolder acq;
    MakeFrames(acq, 99);
    // At 160 frame 50 is 59.4 above the average of 100.6, far past the tolerance of about 6; the
    // other frames are 0.6 off.
    WriteSamples(acq, 6, Level(0, 99, 100, 6, {{50, 160}}));
    std::vector<testing::Frame> frames;
    for (int k = 0; k <= 99; ++k) {
        // The worm moves one step per frame, from 100 to 199, and only frame 50 jumps to 900.
        frames.push_back({k, {testing::Blob{k == 50 ? 900 : 100 + k, 100}}});
    }
    testing::WriteBytes(acq / tracking::kWormsFile, testing::WormsFile(2, frames));
    auto result = RebuildTracks(acq.str(), false, tracking::RetrackOptions{});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->takenOut, "50");
    EXPECT_EQ(result->tracks.tracks, 1); // one worm, one track
    // 100 blocks less frame 50 leave 99 rows, and the one-frame gap does not split the track.
    EXPECT_EQ(result->tracks.rows, 99);
    EXPECT_EQ(result->tracks.framesProcessed, 99);
}

TEST(RebuildTracks, ADamagedSamplesFileEndsOnlyTheFilter) {
    ScratchFolder acq;
    MakeFrames(acq, 9);
    // These four bytes are too short for a samples file; the explicit length keeps the zeros in.
    testing::WriteBytes(acq / tracking::kImageFile, std::string("\x00\x06\x00\x01", 4));
    std::vector<testing::Frame> frames;
    for (int k = 0; k <= 9; ++k) {
        frames.push_back({k, {testing::Blob{100 + k, 100}}});
    }
    testing::WriteBytes(acq / tracking::kWormsFile, testing::WormsFile(2, frames));
    auto result = RebuildTracks(acq.str(), false, tracking::RetrackOptions{});
    ASSERT_TRUE(result.ok()) << result.error();
    // The filter's failure is reported beside the result instead of failing the rebuild, and all
    // ten frames are still tracked.
    EXPECT_NE(result->filterError.find("xy_image.bin"), std::string::npos) << result->filterError;
    EXPECT_EQ(result->tracks.tracks, 1);
    EXPECT_EQ(result->tracks.framesProcessed, 10);
}

TEST(RebuildBackgroundImage, FirstOfFramesZeroToThreeElsePreview) {
    ScratchFolder acq;
    EXPECT_EQ(RebuildBackgroundImage(acq.str(), "/inst"), util::JoinPath("/inst", "preview.jpg"));
    std::filesystem::create_directories(acq / "img");
    // Frame 13 is outside 0 to 3 but its name ends in 3, so a match on the ending alone would
    // wrongly pick it.
    testing::WriteBytes(acq / "img" / "c1_1_1_1f13.jpg", "x");
    testing::WriteBytes(acq / "img" / "c1_1_1_1f2.jpg", "x");
    EXPECT_EQ(RebuildBackgroundImage(acq.str(), "/inst"),
              (acq / "img" / "c1_1_1_1f2.jpg").string());
}

} // namespace
} // namespace nd::workbench
