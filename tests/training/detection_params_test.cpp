/*
 * Pins how detection settings travel between texts in a DetectionParams, lines of the training
 * file and the option text for the detector. Lines are applied to the fields, the fields are
 * formatted back into a file, and that file, once copied or saved into an acquisition folder, is
 * read again to build the options. The key set passed along decides whether keys 19-24 take part.
 * Tests that touch files work in scratch folders, and the window, plate size and travel helpers
 * are checked at their limits.
 */
#include "training/detection_params.h"

#include <gtest/gtest.h>

#include "tests/tracking/detection_fixtures.h"

namespace nd::training {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// A line is split at its first space: what stands before it must be a known key, and the rest
// becomes the value as text. Nothing checks here that the value is a number, so "31.25abc" is
// stored whole.
TEST(ApplyTrainingLines, ReadingRules) {
    const struct {
        const char* line;
        int key;
        const char* expected; // value of the key afterwards (it starts as "old")
    } cases[] = {
        {"xs 10", xs, "10"},
        {"xs", xs, "old"},     // no space
        {" xs 10", xs, "old"}, // space first
        {"x s 10", xs, "old"}, // key "x" is unknown
        {"tl 6,8", tl, "6.8"}, // "," read as "."
        {"pl  26", pl, " 26"}, // the sign blank stays part of the text
        {"mt 31.25abc", mt, "31.25abc"},
        {"gl 4", gl, "old"}, // the acquisition screen ignores keys 19-24
        {"zz 4", xs, "old"},
    };
    for (const auto& c : cases) {
        DetectionParams p;
        // The marker "old" differs from each value in the table, so a line that was ignored can be
        // told from one that was applied.
        p.values.fill("old");
        ApplyTrainingLines(p, {c.line});
        EXPECT_EQ(p[c.key], c.expected) << c.line;
    }
    DetectionParams p;
    // A repeated key is no error; the later line wins.
    ApplyTrainingLines(p, {"xs 1", "xs 2"});
    EXPECT_EQ(p[xs], "2");
    // With the workbench key set the same gl line that the default set ignores is taken, comma
    // conversion included.
    ApplyTrainingLines(p, {"gl 4,5"}, kWorkbenchKeys);
    EXPECT_EQ(p[gl], "4.5");
    p[pl] = " 26";
    // The stored text keeps its leading blank, so the numeric reading has to skip it.
    EXPECT_EQ(p.number(pl), 26);
}

TEST(FormatTrainingFile, ConvertsCommasOnlyInDecimalKeys) {
    DetectionParams p = DefaultDetectionParams();
    p[tl] = "6,8";
    p[pt] = "2,5";
    p[mm] = "35,5";
    const std::string text = FormatTrainingFile(p, kScreenKeys);
    // Nine characters cover "xs 335", its two line end characters and the first letter of the next
    // key, so this fixes the key order and the CR LF ending together.
    EXPECT_EQ(text.substr(0, 9), "xs 335\r\nx");
    EXPECT_NE(text.find("\r\ntl 6.8\r\n"), std::string::npos);
    // The comma in pt survives, because conversion depends on the key and not on how the value
    // looks.
    EXPECT_NE(text.find("\r\npt 2,5\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nmm 35.5\r\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
}

TEST(LoadDetectionParams, MissingFileAppliesAndSavesTheDefaults) {
    ScratchFolder install;
    DetectionParams p = InitialFieldTexts();
    // These starting texts are not the defaults: xe starts as 1100 here, while the default is
    // 1170. That difference lets the checks below tell an untouched field from a defaulted one.
    auto outcome = LoadDetectionParams(install.str(), p);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, LoadOutcome::CreatedDefaults);
    EXPECT_EQ(p[xs], "335");
    EXPECT_EQ(p[mt], "31.25");
    const std::string saved = ReadBytes(install / kTrainingFile);
    // Creating the defaults writes two files with identical bytes, the working one and the default
    // one.
    EXPECT_EQ(saved, ReadBytes(install / kDefaultTrainingFile));
    EXPECT_NE(saved.find("\r\nmt 31.25\r\nmm 35\r\n"), std::string::npos);

    // The second line has no space and is passed over without failing the load.
    WriteBytes(install / kTrainingFile, "xs 12\r\nbogus\r\n");
    DetectionParams q = InitialFieldTexts();
    ASSERT_EQ(*LoadDetectionParams(install.str(), q), LoadOutcome::Loaded);
    EXPECT_EQ(q[xs], "12");
    EXPECT_EQ(q[xe], "1100"); // untouched field keeps its text
}

// Saving into an acquisition folder writes the full key set and no default file, while saving from
// the screen writes keys 1-18 only.
TEST(SaveDetectionParams, ScreenWritesEighteenKeysWorkbenchTwentyFour) {
    ScratchFolder install;
    ScratchFolder acq;
    DetectionParams p = DefaultDetectionParams();
    p[gl] = "1,5";
    ASSERT_TRUE(SaveDetectionParamsTo(acq.str(), p).ok());
    const std::string workbench = ReadBytes(acq / kTrainingFile);
    EXPECT_NE(workbench.find("\r\ngl 1.5\r\n"), std::string::npos);
    EXPECT_EQ(std::count(workbench.begin(), workbench.end(), '\n'), 24);
    EXPECT_FALSE(std::filesystem::exists(acq / kDefaultTrainingFile));

    // Copied to the installation folder and saved again by the screen: 19-24 are lost.
    DetectionParams screen;
    // The gl line is already dropped here, since the default key set does not accept it; only xs
    // reaches the fields.
    ApplyTrainingLines(screen, {"gl 1.5", "xs 5"});
    ASSERT_TRUE(SaveDetectionParams(install.str(), screen).ok());
    EXPECT_EQ(ReadBytes(install / kTrainingFile).find("gl"), std::string::npos);
}

TEST(CopyTrainingInto, CopiesWhatExists) {
    ScratchFolder install;
    ScratchFolder acq;
    // With neither source file present the copy still succeeds and creates nothing.
    ASSERT_TRUE(CopyTrainingInto(install.str(), acq.str()).ok());
    EXPECT_FALSE(std::filesystem::exists(acq / kTrainingFile));
    EXPECT_FALSE(std::filesystem::exists(acq / kDescriptorCopy));

    WriteBytes(install / kTrainingFile, "xs 1\r\n");
    WriteBytes(install / kDescriptorFile, "Block[0]\r\n");
    // An existing training file in the target folder is replaced, not kept or appended to.
    WriteBytes(acq / kTrainingFile, "older\r\n");
    ASSERT_TRUE(CopyTrainingInto(install.str(), acq.str()).ok());
    EXPECT_EQ(ReadBytes(acq / kTrainingFile), "xs 1\r\n");
    EXPECT_EQ(ReadBytes(acq / kDescriptorCopy), "Block[0]\r\n");
}

TEST(DetectorArgs, OptionTextFromTheFileLines) {
    EXPECT_EQ(DetectorArgsFromLines({"xs 335", "bs 35", "tl 6.8"}), " -xs335 -bs35 -tl6.8");
    // Lines too short to hold a key and a value vanish silently. A repeated key is not merged:
    // both pl options appear in file order, unlike in ApplyTrainingLines, where the last one
    // replaces the first.
    EXPECT_EQ(DetectorArgsFromLines({"pl 5", "a 1", "tl 6,8", "", "pl  26"}), " -pl5 -tl6.8 -pl26");
    EXPECT_EQ(DetectorArgsFromLines({}), "");

    ScratchFolder acq;
    auto missing = DetectorArgs(acq.str());
    ASSERT_FALSE(missing.ok()); // reported by the caller, the program goes on
    EXPECT_NE(missing.error().find("training.dat"), std::string::npos);
    WriteBytes(acq / kTrainingFile, FormatTrainingFile(DefaultDetectionParams(), kScreenKeys));
    auto args = DetectorArgs(acq.str());
    ASSERT_TRUE(args.ok());
    EXPECT_EQ(*args, " -xs335 -xe1170 -ys215 -ye1035 -bs35 -pl26 -ph76 -pt20 -tl6.8 -th9.5 "
                     "-tt20 -ll16 -lh25 -lt20 -al10 -at50 -mt31.25 -mm35");
}

TEST(DetectorArgs, OnlyKeysAndNumbersReachTheOptionText) {
    // The option text goes onto a command line and into findrun.bat: a line that is not a
    // key of letters followed by a number is left out with one warning, whatever it holds.
    const struct {
        const char* line;
        const char* expected; // the option text
        const char* reason;   // part of the warning, or null for none
    } cases[] = {
        {"xs 335", " -xs335", nullptr},
        {"tl 6,8", " -tl6.8", nullptr},
        {"xs -2", " -xs-2", nullptr}, // a window nudged past the edge
        {"pl +5", " -pl+5", nullptr},
        {"mt .5", " -mt.5", nullptr},
        {"pl 2 6", " -pl26", nullptr},
        {"gl ", "", nullptr}, // a blank value, shorter than 3 characters
        {"a 1", "", nullptr},
        {"pl 26\"&calc&\"", "", "followed by other text"},
        {"pl 26&calc", "", "followed by other text"},
        {"pl 26%PATH%", "", "followed by other text"},
        {"pl 26^", "", "followed by other text"},
        {"pl 26!x!", "", "followed by other text"},
        {"pl 1.2.3", "", "followed by other text"},
        {"xs 3x", "", "followed by other text"},
        {"pl\t26", "", "not followed by a number"},
        {"mt abc", "", "not followed by a number"},
        {"pl -", "", "not followed by a number"},
        {"pl .", "", "not followed by a number"},
        {"26 pl", "", "does not start with a key"},
        {"\"pl 26", "", "does not start with a key"},
        {"-pl 26", "", "does not start with a key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto options = DetectorOptionsFromLines({"bs 35", c.line}, "acq/training.dat");
        EXPECT_EQ(options.text, std::string(" -bs35") + c.expected);
        if (!c.reason) {
            EXPECT_TRUE(options.warnings.empty());
            continue;
        }
        // Must stop the test on failure, because the next checks index the first warning.
        ASSERT_EQ(options.warnings.size(), 1u);
        EXPECT_NE(options.warnings[0].find("acq/training.dat line 2: "), std::string::npos)
            << options.warnings[0];
        EXPECT_NE(options.warnings[0].find(c.reason), std::string::npos) << options.warnings[0];
    }

    ScratchFolder acq;
    WriteBytes(acq / kTrainingFile, "xs 335\r\npl 26\"&calc&\"\r\nbs 35\r\n");
    auto read = ReadDetectorOptions(acq.str());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->text, " -xs335 -bs35");
    ASSERT_EQ(read->warnings.size(), 1u);
    EXPECT_NE(read->warnings[0].find(acq.str()), std::string::npos) << read->warnings[0];
    EXPECT_NE(read->warnings[0].find("training.dat line 2: "), std::string::npos)
        << read->warnings[0];
    // DetectorArgs gives the same text as ReadDetectorOptions but carries no warnings, so a caller
    // that wants to report refused lines needs the latter.
    auto args = DetectorArgs(acq.str());
    ASSERT_TRUE(args.ok());
    EXPECT_EQ(*args, " -xs335 -bs35");
}

// A nudge moves both sides by 5, keeping the window's size, and is refused only when the leading
// side has already reached its limit: 0 for left and up, 1600 for right, 1200 for down. There is
// no clamping, so xs 3 nudged left becomes -2 and xe 1598 nudged right becomes 1603.
TEST(NudgeWindow, TestsOnlyTheCurrentEdge) {
    const struct {
        PlateWindow before;
        Nudge direction;
        PlateWindow after;
    } cases[] = {
        {{0, 800, 100, 900}, Nudge::Left, {0, 800, 100, 900}},
        {{3, 800, 100, 900}, Nudge::Left, {-2, 795, 100, 900}},
        {{300, 1600, 100, 900}, Nudge::Right, {300, 1600, 100, 900}},
        {{300, 1598, 100, 900}, Nudge::Right, {305, 1603, 100, 900}},
        {{300, 800, 0, 900}, Nudge::Up, {300, 800, 0, 900}},
        {{300, 800, 4, 900}, Nudge::Up, {300, 800, -1, 895}},
        {{300, 800, 100, 1200}, Nudge::Down, {300, 800, 100, 1200}},
        {{300, 800, 100, 1199}, Nudge::Down, {300, 800, 105, 1204}},
    };
    for (const auto& c : cases) {
        const PlateWindow w = NudgeWindow(c.before, c.direction);
        EXPECT_EQ(w.xs, c.after.xs);
        EXPECT_EQ(w.xe, c.after.xe);
        EXPECT_EQ(w.ys, c.after.ys);
        EXPECT_EQ(w.ye, c.after.ye);
    }
    DetectionParams p = DefaultDetectionParams();
    // The overload on DetectionParams rewrites the field texts in place: 335 and 1170 each lose 5,
    // and the vertical pair stays.
    NudgeWindow(p, Nudge::Left);
    EXPECT_EQ(p[xs], "330");
    EXPECT_EQ(p[xe], "1165");
    EXPECT_EQ(p[ys], "215");
}

// Both limits are inclusive; a size outside them is replaced by 35 rather than moved to the
// nearest limit, so 61 gives 35 and not 60.
TEST(PlateSize, RangeTenToSixty) {
    EXPECT_EQ(PlateSizeOrDefault(10), 10);
    EXPECT_EQ(PlateSizeOrDefault(60), 60);
    EXPECT_EQ(PlateSizeOrDefault(9.9), 35);
    EXPECT_EQ(PlateSizeOrDefault(61), 35);
    EXPECT_FALSE(PlateSizeInRange(0));
}

TEST(ReadMaxTravel, LeadingNumberOfMt) {
    ScratchFolder acq;
    // A missing file and a file without an mt line give the same empty result, so callers cannot
    // tell them apart.
    EXPECT_FALSE(ReadMaxTravel(acq.str()).has_value());
    WriteBytes(acq / kTrainingFile, "xs 1\r\n");
    EXPECT_FALSE(ReadMaxTravel(acq.str()).has_value());
    WriteBytes(acq / kTrainingFile, "mt  31,25px\r\n");
    // The extra blank is skipped, the comma is read as a point and the trailing "px" is ignored,
    // giving 31.25.
    EXPECT_EQ(ReadMaxTravel(acq.str()), 31.25);
}

} // namespace
} // namespace nd::training
