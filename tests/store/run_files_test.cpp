/*
 * Checks the small line-based files that carry settings between the programs: config.dat,
 * ipdata.dat and rundata.dat. Each value is found by its line's position, so the tests vary single
 * lines and look at the default that replaces a missing or unusable one. Written files are
 * compared byte for byte and then read back.
 */
#include "store/run_files.h"
#include "tests/support/temp_dir.h"
#include "util/paths.h"

#include <gtest/gtest.h>

namespace nd::store {
namespace {

using nd::testing::TempDir;

TEST(LauncherConfig, DefaultsAndLineRules) {
    const struct {
        const char* content; // nullptr: no config.dat
        int light;
        const char* separator;
    } cases[] = {
        {nullptr, 5, ";"},
        {"proj\r\n", 5, ";"},
        {"proj\r\n[ - - ]\r\n", 5, ";"},
        {"proj\r\n[ - - ]\r\n5.5\r\n", 6, ";"},
        {"proj\r\n[ - - ]\r\n4.5\r\n,\r\n", 4, ","},
        {"proj\r\n[ - - ]\r\n0\r\n\t\r\n", 5, "\t"},
        {"proj\r\n[ - - ]\r\n-2\r\n;\r\n", 5, ";"},
        {"proj\r\n[ - - ]\r\n16\r\n;\r\n", 16, ";"},
        {"proj\n[ - - ]\nabc\n|\n", 5, "|"},
        // Beyond 16 bits the level would overflow the brightness command.
        {"proj\r\n[ - - ]\r\n32767\r\n;\r\n", 32767, ";"},
        {"proj\r\n[ - - ]\r\n32768\r\n;\r\n", 5, ";"},
        {"proj\r\n[ - - ]\r\n1e12\r\n;\r\n", 5, ";"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.content != nullptr) {
            dir.write("config.dat", c.content);
        }
        const auto config = ReadLauncherConfig(dir.str());
        EXPECT_EQ(config.lightLevel, c.light) << (c.content ? c.content : "(none)");
        EXPECT_EQ(config.fieldSeparator, c.separator) << (c.content ? c.content : "(none)");
    }
}

TEST(ScreenConfig, ReadsAddressProjectLabelAndLight) {
    TempDir dir;
    // With no files at all there is no address, and the other fields take their defaults.
    auto none = ReadScreenConfig(dir.str());
    EXPECT_FALSE(none.address);
    EXPECT_EQ(none.projectName, "default");
    EXPECT_EQ(none.trainingLabel, "[ - - ]");
    EXPECT_EQ(none.lightLevel, 5);

    dir.write("ipdata.dat", "10.0.0.7\r\n");
    // An empty first line counts as no project name. This reader keeps the fraction, 5.5, where
    // ReadLauncherConfig would round it to 6.
    dir.write("config.dat", "\r\n[ 2022-02-17 ]\r\n5.5\r\n");
    auto c = ReadScreenConfig(dir.str());
    EXPECT_EQ(c.address, "10.0.0.7");
    EXPECT_EQ(c.projectName, "default");
    EXPECT_EQ(c.trainingLabel, "[ 2022-02-17 ]");
    EXPECT_EQ(c.lightLevel, 5.5);
    EXPECT_EQ(ReadProjectName(dir.str()), "default");
}

TEST(WriteConfig, FourCrLfLinesAndTheNowLabelIsNotKept) {
    TempDir dir;
    // The level is written with one decimal even when whole, so 5 becomes 5.0.
    ASSERT_TRUE(WriteConfig(dir.str(), {"proj", "[ Now ]", 5, ","}));
    EXPECT_EQ(dir.read("config.dat"), "proj\r\n[ - - ]\r\n5.0\r\n,\r\n");
    EXPECT_EQ(ReadLauncherConfig(dir.str()).fieldSeparator, ",");
    EXPECT_EQ(ReadProjectName(dir.str()), "proj");
    ASSERT_TRUE(WriteConfig(dir.str(), {"p", "[ 2022-02-17 ]", 5.5, ";"}));
    EXPECT_EQ(dir.read("config.dat"), "p\r\n[ 2022-02-17 ]\r\n5.5\r\n;\r\n");

    ASSERT_TRUE(WriteAddress(dir.str(), "1.1.1.1"));
    EXPECT_EQ(dir.read("ipdata.dat"), "1.1.1.1\r\n");
    EXPECT_EQ(ReadAddress(dir.str()), "1.1.1.1");
}

TEST(RunData, BothCopiesAndTheLapseRule) {
    TempDir install;
    const std::string acq = util::JoinPath(install.str(), "p", "a");
    // The acquisition folder is made first because one of the two copies goes inside it.
    std::filesystem::create_directories(util::PathFromUtf8(acq));
    ASSERT_TRUE(WriteRunData(install.str(), {"1.1.1.1", acq, "2025/01/31 14:05:09", "3", 0}));
    const std::string expected = "1.1.1.1\r\n" + acq + "\r\n2025/01/31 14:05:09\r\n3\r\n0\r\n";
    EXPECT_EQ(install.read("rundata.dat"), expected);
    EXPECT_EQ(install.read("p/a/rundata.dat"), expected);
    EXPECT_EQ(ReadRunLapse(acq), 3);

    const struct {
        const char* line4;
        int lapse;
    } cases[] = {{"3", 3},   {"10", 5},  {"0", 5},   {"abc", 5}, {"2 min", 2},
                 {"0.4", 0}, {"2.5", 2}, {"4.6", 5}, {"-1", 5},  {"5", 5}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("rundata.dat", std::string("a\r\nb\r\nc\r\n") + c.line4 + "\r\n0\r\n");
        EXPECT_EQ(ReadRunLapse(dir.str()), c.lapse) << c.line4;
    }
    TempDir empty;
    EXPECT_EQ(ReadRunLapse(empty.str()), 5);
    empty.write("rundata.dat", "a\r\nb\r\nc\r\n");
    EXPECT_EQ(ReadRunLapse(empty.str()), 5);
}

} // namespace
} // namespace nd::store
