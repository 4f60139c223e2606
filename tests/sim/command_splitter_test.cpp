// Finding command ends in an unterminated byte stream.
#include "command_splitter.h"

#include <cstring>

#include <gtest/gtest.h>
#include <vector>

using namespace nd::sim;

namespace {

// Takes commands until none is complete at the given time; unfinished bytes stay in the splitter.
std::vector<std::string> drain(CommandSplitter& s, std::int64_t now) {
    std::vector<std::string> out;
    while (auto c = s.next(now))
        out.push_back(*c);
    return out;
}

} // namespace

TEST(SimCommandSplitter, SplitsByKnownFormsNumbersLineEndsAndPauses) {
    using V = std::vector<std::string>;
    const struct {
        const char* bytes;
        // A number has no fixed length, so "COMMAND=P3" is complete only when another character
        // follows or the pause ends. "COMMAND=B1" needs no such wait.
        V atOnce;     ///< complete as soon as the bytes are in
        V afterPause; ///< complete after the short pause
    } cases[] = {
        {"VERSION", {"VERSION"}, {}},
        {"STATUSPREVIEW", {"STATUS", "PREVIEW"}, {}},
        {"COMMAND=P3", {}, {"COMMAND=P3"}}, // the number might go on
        {"COMMAND=P3COMMAND=P3", {"COMMAND=P3"}, {"COMMAND=P3"}},
        {"TRANSMIT=12STATUS", {"TRANSMIT=12", "STATUS"}, {}},
        {"SET_led_brightness=75\r\n", {"SET_led_brightness=75"}, {}},
        {"COMMAND=B1COMMAND=B0COMMAND=Z", {"COMMAND=B1", "COMMAND=B0", "COMMAND=Z"}, {}},
        {"HELLO", {}, {"HELLO"}},
        {"hello there\n", {"hello there"}, {}},
        {"CAPTURE=x", {}, {"CAPTURE=x"}},
    };
    for (const auto& c : cases) {
        CommandSplitter s(20, 1500);
        s.feed(c.bytes, std::strlen(c.bytes), 1000);
        EXPECT_EQ(drain(s, 1000), c.atOnce) << c.bytes;
        // The bytes came at 1000 and the short pause is 20 ms, so 1019 is still too early and 1020
        // is enough.
        EXPECT_EQ(drain(s, 1019), V{}) << c.bytes;
        EXPECT_EQ(drain(s, 1020), c.afterPause) << c.bytes;
        EXPECT_TRUE(s.empty()) << c.bytes;
    }
}

TEST(SimCommandSplitter, AStartedCommandWordWaitsLongerForTheRestWhenTypedByHand) {
    CommandSplitter s(20, 1500);
    s.feed("VER", 3, 0);
    // "VER" begins a known command, so the 1500 ms limit applies and not the 20 ms that releases
    // "HELLO".
    EXPECT_FALSE(s.next(200).has_value());
    s.feed("SION", 4, 300);
    EXPECT_EQ(s.next(300), std::optional<std::string>("VERSION"));
    s.feed("STA", 3, 400);
    EXPECT_EQ(s.msUntilGap(400), 1500);
    // 400 + 1500 = 1900: the unfinished word is then handed out as it stands.
    EXPECT_EQ(s.next(1900), std::optional<std::string>("STA"));
}
