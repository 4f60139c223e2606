// Program arguments as UTF-8 and paths from UTF-8 texts: the Windows command-line rules,
// their inverse used to start children, and conversions that never fail.
#include "util/paths.h"
#include "util/program_args.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nd::util {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::wstring>;

TEST(WindowsCommandLine, SplitsByTheRuntimeRules) {
    const struct {
        const wchar_t* line;
        Args args;
    } cases[] = {
        {L"picdec.exe -scale 1/2  in.jpg", {L"picdec.exe", L"-scale", L"1/2", L"in.jpg"}},
        {L"\"C:\\Program Files\\nd\\picdec.exe\" \"a b\"",
         {L"C:\\Program Files\\nd\\picdec.exe", L"a b"}},
        // Backslashes are literal unless they precede a quote.
        {L"x C:\\a\\b\\ \"C:\\dir\\\\\" end", {L"x", L"C:\\a\\b\\", L"C:\\dir\\", L"end"}},
        {L"x a\\\"b a\\\\\\\"b", {L"x", L"a\"b", L"a\\\"b"}},
        // Quoted parts join with their neighbours; "" inside quotes is one quote.
        {L"x -d\"my folder\"\\ \"say \"\"hi\"\"\"", {L"x", L"-dmy folder\\", L"say \"hi\""}},
        {L"x \"\" \t last", {L"x", L"", L"last"}},
        // The program name takes its backslashes as they stand.
        {L"\"C:\\nd\\\" next", {L"C:\\nd\\", L"next"}},
        {L"", {L""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << WideToUtf8(c.line);
    }
}

TEST(WindowsCommandLine, QuotedArgumentsComeBackUnchanged) {
    const Args args = {L"",
                       L"plain",
                       L"two words",
                       L"C:\\dir with blank\\",
                       L"C:\\trailing\\\\",
                       L"say \"hi\"",
                       L"a\\\"b",
                       L"\\\\server\\share\\x y",
                       L"-d\"quoted\"",
                       L"Jos\u00e9 \u03a9\tend"};
    std::wstring line = L"prog.exe";
    for (const auto& a : args) {
        line += L" " + QuoteWindowsArgument(a);
    }
    Args expected = {L"prog.exe"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(SplitWindowsCommandLine(line), expected) << WideToUtf8(line);
    EXPECT_EQ(QuoteWindowsArgument(L"plain"), L"plain");
}

TEST(Utf8Text, ConvertsBothWaysAndNeverFails) {
    const std::string names[] = {"Jos\xC3\xA9", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
                                 "\xE6\x97\xA5\xE6\x9C\xAC", "worm \xF0\x9F\x90\x9B.csv", ""};
    for (const auto& name : names) {
        EXPECT_EQ(WideToUtf8(Utf8ToWide(name)), name);
    }
    // Bytes of the ANSI code page are not UTF-8: they keep their Latin-1 meaning, and a
    // cut or overlong sequence does not stop the rest.
    EXPECT_EQ(Utf8ToWide("Jos\xE9"), L"Jos\u00e9");
    EXPECT_EQ(Utf8ToWide("a\xC3"), L"a\u00c3");
    EXPECT_EQ(Utf8ToWide("\xC0\xAFz"), L"\u00c0\u00afz");
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\u00ed\u00a0\u0080") << "an encoded surrogate";
    // An unpaired surrogate on the wide side becomes U+FFFD.
    if constexpr (sizeof(wchar_t) == 2) {
        EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"),
                  "\xEF\xBF\xBDx");
    }
}

TEST(Utf8Paths, NamesOutsideTheAnsiCodePageReachTheFileSystem) {
    const std::string folder =
        PathToUtf8(fs::temp_directory_path()) + "/nd_paths_Jos\xC3\xA9 \xCE\xA9";
    const fs::path dir = PathFromUtf8(folder);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(PathFromUtf8(JoinPath(folder, "config.dat"))) << "x";
    EXPECT_TRUE(fs::exists(dir / "config.dat"));
    // Listing the folder gives the name back in UTF-8.
    bool found = false;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
        found = found || PathToUtf8(e.path().filename()) == PathToUtf8(dir.filename());
    }
    EXPECT_TRUE(found);
    EXPECT_NO_THROW(PathFromUtf8("Jos\xE9\xFF\xC3"));
    fs::remove_all(dir);
}

} // namespace
} // namespace nd::util
