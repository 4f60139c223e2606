/*
 * Checks the rules for names typed by the user: which characters are kept, replaced or dropped,
 * how long a name may be, and what an empty one means. The functions are called on plain strings,
 * with no files involved.
 */
#include "store/names.h"

#include <gtest/gtest.h>

namespace nd::store {
namespace {

TEST(NameCharFilter, KeepsMapsAndDropsCharacters) {
    // Spaces become underscores and slashes become dashes, while dots, colons, backslashes, "#"
    // and accented letters vanish.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b/c.d", "a_b-cd"},
        {"[2] Plate#1", "[2]_Plate1"},
        {"\xc3\xa9\xc3\xa0\xc3\xbc", ""}, // accented letters only
        {"C:\\x\\(y)+z", "Cx(y)+z"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameCharFilter(c.in), c.out) << c.in;
    }
}

TEST(PathCharFilter, PathCharactersPassOthersAreSpecial) {
    EXPECT_EQ(PathCharFilter("C:\\LAB_1\\(a)[b]+-"), "C:\\LAB_1\\(a)[b]+-");
    EXPECT_EQ(PathCharFilter("/home/lab/nemadesk"), "/home/lab/nemadesk");
    // Only a difference is required here; the replacement text is left open.
    EXPECT_NE(PathCharFilter("C:\\Program Files\\x"), "C:\\Program Files\\x");
    EXPECT_NE(PathCharFilter("/opt/app.1"), "/opt/app.1");
}

TEST(BaseName, ThirtyCharactersPassThirtyOneAreCutAndAnnounced) {
    const std::string thirty(30, 'a');
    auto ok = CheckBaseName(thirty);
    EXPECT_FALSE(ok.cancelled);
    EXPECT_FALSE(ok.trimmed);
    EXPECT_EQ(ok.name, thirty);

    auto cut = CheckBaseName(thirty + "b");
    EXPECT_TRUE(cut.trimmed);
    EXPECT_EQ(cut.name, thirty);
    EXPECT_EQ(cut.trimmedMessage, "Name too long!trimmed to:" + thirty);

    // A multi-byte character is never split.
    auto accented = CheckBaseName(std::string(29, 'a') + "\xc3\xa9\xc3\xa9");
    // The limit counts characters, not bytes: 29 letters and two accented ones make 31 characters,
    // and the 30 kept take 31 bytes.
    EXPECT_EQ(accented.name, std::string(29, 'a') + "\xc3\xa9");

    // An empty name counts as a cancelled prompt.
    EXPECT_TRUE(CheckBaseName("").cancelled);
    EXPECT_EQ(BaseNamePrompt(true), "Enter Acquisition Name [maxlen=30]");
    EXPECT_EQ(BaseNamePrompt(false), "Enter acquisition Name [maxlen=30]");
    EXPECT_EQ(BaseNameTitle(true, "p"), "project p");
    EXPECT_EQ(BaseNameTitle(false, "p"), "Project p");
}

TEST(ProjectField, LimitAndCommit) {
    EXPECT_FALSE(LimitProjectField(std::string(32, 'x')).announced);
    const auto cut = LimitProjectField(std::string(33, 'x'));
    EXPECT_TRUE(cut.announced);
    EXPECT_EQ(cut.text, std::string(32, 'x'));
    EXPECT_EQ(CommitProjectField("my proj.1", false), "my_proj1");
    // Filtering "..." leaves nothing; the flag decides whether that stays empty or becomes
    // "default".
    EXPECT_EQ(CommitProjectField("...", false), "");
    EXPECT_EQ(CommitProjectField("...", true), "default");
}

} // namespace
} // namespace nd::store
