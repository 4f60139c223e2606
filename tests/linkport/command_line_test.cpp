// Command-line options, mode choice, image count and port names.
#include "command_line.h"
#include "port_names.h"

#include <gtest/gtest.h>

namespace nd::linkport {
namespace {

// The prefix is taken off first, then one surrounding pair of quotes. For a lone quote the first
// and last character are the same one, so the length has to be checked before anything is cut.
TEST(LinkportCommandLine, RemovePrefixAndQuotes) {
    struct Case {
        const char* arg;
        const char* prefix;
        const char* value;
    } cases[] = {
        {"-fanswer.txt", "-f", "answer.txt"},
        {"-f\"C:\\my app\\tmp2025010100.txt\"", "-f", "C:\\my app\\tmp2025010100.txt"},
        {"-f\"", "-f", "\""},         // a lone quote is no pair
        {"-f\"\"", "-f", ""},         // an empty quoted value
        {"\"x\"", "-d", "x"},         // without the prefix the argument stays, quotes go
        {"-f\"half", "-f", "\"half"}, // only a surrounding pair is removed
    };
    for (const auto& c : cases)
        EXPECT_EQ(removePrefixAndQuotes(c.arg, c.prefix), c.value) << c.arg;
}

TEST(LinkportCommandLine, Options) {
    struct Case {
        std::vector<std::string> args;
        const char* base;
        const char* images;
        const char* answer;
    } cases[] = {
        {{"COM3", "VERSION"}, "/", "img/", "answer.txt"},
        {{"COM3", "AUTO=3", "-dC:\\acq\\"}, "C:\\acq\\", "C:\\acq\\img/", "answer.txt"},
        {{"COM3", "AUTO=3", "-d/data/acq"}, "/data/acq/", "/data/acq/img/", "answer.txt"},
        {{"COM3", "AUTO=3", "-d\"/data/my acq\""},
         "/data/my acq/",
         "/data/my acq/img/",
         "answer.txt"},
        {{"COM3", "AUTO=3", "-d"}, "", "img/", "answer.txt"},
        {{"COM3", "STATUS", "-fa.txt", "extra", "-fb.txt"}, "/", "img/", "b.txt"},
        {{"COM3", "STATUS", "-f\"my answer.txt\"", "-d/x/"}, "/x/", "/x/img/", "my answer.txt"},
    };
    // The base folder gets a closing slash unless it already ends in a slash or backslash, and the
    // image folder is the base plus "img/". Without -d the base is "/" but the images go to the
    // relative "img/"; an empty -d leaves the base empty. Of two -f options the last one counts,
    // and a stray argument is ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Options o = ParseOptions(c.args);
        EXPECT_EQ(o.port, "COM3");
        EXPECT_EQ(o.command, c.args[1]);
        EXPECT_EQ(o.baseFolder, c.base);
        EXPECT_EQ(o.imageFolder, c.images);
        EXPECT_EQ(o.answerFile, c.answer);
    }
}

TEST(LinkportCommandLine, Usage) {
    // The program name is put in as given, and the rest must match to the letter.
    EXPECT_EQ(UsageText("linkport.exe"),
              "Uso: linkport.exe COMn \"comando\" -d\"Destination_folder\" -f\"Interchange_file\"");
}

// The search is case-sensitive, so "auto=3" is plain text. A command holding both PREVIEW and AUTO
// is a series, so AUTO has to win.
TEST(LinkportCommandLine, ModeBySubstring) {
    struct Case {
        const char* command;
        Mode mode;
    } cases[] = {
        {"VERSION", Mode::Text},        {"COMMAND=P3", Mode::Text},        {"auto=3", Mode::Text},
        {"PREVIEW", Mode::SingleImage}, {"TRANSMIT=7", Mode::SingleImage}, {"AUTO=3", Mode::Series},
        {"XAUTOX", Mode::Series},       {"PREVIEW AUTO", Mode::Series},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeOf(c.command), c.mode) << c.command;
}

// The text is what follows the first "AUTO=", kept as written, and the number is read from its
// start: "2AUTO=9" gives 2 and " 12" gives 12. Without the equals sign the count is 1. Zero is
// accepted, but a negative number, no digits, or a value too large for an int gives no count.
TEST(LinkportCommandLine, SeriesCount) {
    struct Case {
        const char* command;
        bool valid;
        const char* text;
        int images;
    } cases[] = {
        {"AUTO=3", true, "3", 3},      {"XAUTOX", true, "1", 1},
        {"AUTO= 12", true, " 12", 12}, {"AUTO=5x", true, "5x", 5},
        {"AUTO=0", true, "0", 0},      {"AUTO=2AUTO=9", true, "2AUTO=9", 2},
        {"AUTO=abc", false, "", 0},    {"AUTO=", false, "", 0},
        {"AUTO=-3", false, "", 0},     {"AUTO=99999999999", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto count = SeriesCountOf(c.command);
        ASSERT_EQ(count.has_value(), c.valid);
        // A refused command has no value to look into, so its text and number in the table are
        // fillers.
        if (count) {
            EXPECT_EQ(count->text, c.text);
            EXPECT_EQ(count->images, c.images);
        }
    }
}

// Names match without regard to case, and spaces around the equals sign are dropped. An unmapped
// or empty entry falls back to ttyUSB with the number less one, so COM4 gives ttyUSB3. COM1 must
// not pick up the COM12 line that starts with the same letters. A name that is not COMn is taken
// as a path itself.
TEST(LinkportPortNames, PosixMapAndFallback) {
    const std::string map = "COM3=/dev/pts/7\r\n"
                            "# a comment line\r\n"
                            "COM12 = /dev/ttyACM0\r\n"
                            "COM4=\r\n";
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM3", "/dev/pts/7"},       {"com3", "/dev/pts/7"},   {"COM12", "/dev/ttyACM0"},
        {"COM1", "/dev/ttyUSB0"},     {"COM4", "/dev/ttyUSB3"}, {"COM15", "/dev/ttyUSB14"},
        {"/dev/pts/9", "/dev/pts/9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosixDevicePathFor(c.name, map), c.path) << c.name;
    // With no map at all, the fallback alone decides.
    EXPECT_EQ(PosixDevicePathFor("COM2", ""), "/dev/ttyUSB1");
}

} // namespace
} // namespace nd::linkport
