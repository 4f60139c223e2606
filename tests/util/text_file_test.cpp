/*
 * Covers splitting text into lines, reading, replacing and appending files, path joining and date
 * patterns. The file tests each work in a TempDir of their own, so they can count its entries to
 * detect leftovers. Calls that can fail return a result that tests false and carries an error
 * text, which must name the file concerned. PendingFile collects output and replaces its target
 * only when commit() is called.
 */
#include "tests/support/temp_dir.h"
#include "util/datetime.h"
#include "util/paths.h"
#include "util/pending_file.h"
#include "util/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nd::util {
namespace {

namespace fs = std::filesystem;

using nd::testing::TempDir;

TEST(SplitLines, CrLfAndLfEndLinesALoneCrDoesNot) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    // A line end closes a line and does not open another, so there is no empty second entry.
    EXPECT_EQ(SplitLines("a\r\n"), (V{"a"}));
    EXPECT_EQ(SplitLines("a\rb\r\n"), (V{"a\rb"}));
    EXPECT_EQ(SplitLines("\r\n\r\n"), (V{"", ""}));
    // An empty text has no lines at all, unlike a lone line end, which gives one empty line.
    EXPECT_EQ(SplitLines(""), V{});
}

TEST(TextFiles, WritesCrLfWholeAndReadsBack) {
    TempDir dir;
    const fs::path file = dir.path() / "x.dat";
    ASSERT_TRUE(WriteLinesCrLf(file, {"one", "", "three"}));
    EXPECT_EQ(*ReadFile(file), "one\r\n\r\nthree\r\n");
    EXPECT_EQ(*ReadLines(file), (std::vector<std::string>{"one", "", "three"}));
    // Replacing leaves no temporary file behind.
    ASSERT_TRUE(WriteFileAtomic(file, "new"));
    EXPECT_EQ(*ReadFile(file), "new");
    // The one entry is x.dat, so this count has to come before b.bin is created below.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The first append creates the file, and the second adds its bytes with nothing in between.
    ASSERT_TRUE(AppendBlock(dir.path() / "b.bin", "ab"));
    ASSERT_TRUE(AppendBlock(dir.path() / "b.bin", "cd"));
    EXPECT_EQ(*ReadFile(dir.path() / "b.bin"), "abcd");
}

TEST(TextFiles, ErrorsNameTheFile) {
    TempDir dir;
    auto missing = ReadLines(dir.path() / "nothing.dat");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("nothing.dat"), std::string::npos);
    EXPECT_NE(missing.error().find("not found"), std::string::npos);
    // A missing parent folder is not created; the write fails instead.
    auto bad = WriteFileAtomic(dir.path() / "no_such_folder" / "x.dat", "x");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("x.dat"), std::string::npos);
}

// A folder where a file is expected is named as one; the reader never sizes its buffer
// from a seek (a folder reports an absurd size on some file systems).
TEST(TextFiles, AFolderIsNotAFile) {
    TempDir dir;
    fs::create_directories(dir.path() / "setup.dat");
    auto read = ReadFile(dir.path() / "setup.dat");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), (dir.path() / "setup.dat").string() + ": is not a file");
    EXPECT_FALSE(AppendBlock(dir.path() / "setup.dat", "x"));
    // The constructor does not report the failure itself: opened() shows it, commit() fails as
    // well, and the folder stays in place.
    PendingFile pending(dir.path() / "setup.dat");
    EXPECT_FALSE(pending.opened());
    EXPECT_FALSE(pending.commit());
    EXPECT_TRUE(fs::is_directory(dir.path() / "setup.dat"));
    // A large file still reads whole.
    const std::string big(3 << 20, 'x');
    ASSERT_TRUE(WriteFileAtomic(dir.path() / "big.bin", big));
    EXPECT_EQ(*ReadFile(dir.path() / "big.bin"), big);
}

// Blocks that belong together are appended only when every file can take its block.
TEST(TextFiles, AppendBlocksWritesAllOrNone) {
    TempDir dir;
    const fs::path a = dir.path() / "a.txt", b = dir.path() / "b.txt";
    // Neither file exists yet, so this also shows that appending creates them.
    ASSERT_TRUE(AppendBlocks({{a, "1"}, {b, "2"}}));
    fs::create_directories(dir.path() / "c.txt");
    // The third block is blocked in two ways: c.txt is a folder, and the folder "none" does not
    // exist. It comes last in the list, so a writer that simply went through the files in order
    // would already have changed a and b.
    for (const fs::path& blocked : {dir.path() / "c.txt", dir.path() / "none" / "d.txt"}) {
        auto failed = AppendBlocks({{a, "3"}, {b, "4"}, {blocked, "5"}});
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find(blocked.filename().string()), std::string::npos);
    }
    EXPECT_EQ(*ReadFile(a), "1");
    EXPECT_EQ(*ReadFile(b), "2");
}

TEST(PendingFile, ReplacesTheTargetOnlyOnCommit) {
    TempDir dir;
    const fs::path file = dir.path() / "worm_trails.csv";
    ASSERT_TRUE(WriteFileAtomic(file, "old"));
    {
        // The inner scope makes the destructor run before the old content is checked again.
        PendingFile pending(file);
        ASSERT_TRUE(pending.opened());
        pending.line("a");
        pending.append(std::string(3 << 20, 'x')); // more than one flush
        EXPECT_EQ(*ReadFile(file), "old");         // readers still see the old file
    }                                              // dropped without commit
    EXPECT_EQ(*ReadFile(file), "old");
    {
        PendingFile pending(file);
        // line() adds the CR LF itself, as the read below shows.
        pending.line("new");
        ASSERT_TRUE(pending.commit());
    }
    EXPECT_EQ(*ReadFile(file), "new\r\n");
    // Neither the dropped nor the committed file left a temporary one in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Without the parent folder nothing opens, and commit() reports the failure with the target's
    // name.
    PendingFile nowhere(dir.path() / "missing" / "x.csv");
    EXPECT_FALSE(nowhere.opened());
    auto failed = nowhere.commit();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("x.csv"), std::string::npos);
}

TEST(Paths, JoinWithTheNativeSeparator) {
    const std::string sep(1, kNativeSeparator);
    EXPECT_EQ(JoinPath("a", "b"), "a" + sep + "b");
    // A separator already at the end of a part is not doubled.
    EXPECT_EQ(JoinPath("a" + sep, "b", "c"), "a" + sep + "b" + sep + "c");
    // An empty first part adds no separator, which would turn the relative name into a rooted
    // path.
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(TrimTrailingSeparators("a" + sep + sep), "a");
    EXPECT_EQ(PathToUtf8(PathFromUtf8("caf\xc3\xa9")), "caf\xc3\xa9");
}

TEST(DateTime, Patterns) {
    // The fields are year, month, day, hour, minute and second; the one-digit values show the
    // padding to two digits.
    const LocalDateTime t{2025, 1, 31, 14, 5, 9};
    EXPECT_EQ(FormatNamePrefix(t), "20250131_1405_");
    EXPECT_EQ(FormatSlashDateTime(t), "2025/01/31 14:05:09");
    EXPECT_EQ(FormatCompactStamp(t), "20250131_140509");
    EXPECT_EQ(FormatIsoDate(t), "2025-01-31");
}

} // namespace
} // namespace nd::util
