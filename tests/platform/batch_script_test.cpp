#include "platform/batch_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/temp_dir.h"
#include "util/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nd::platform {
namespace {

using W = ScriptWord;

struct RenderCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    BatchScript script;
    std::string batch;
    std::string shell; // after the "#!/bin/sh" line
};

class BatchScriptRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(BatchScriptRender, RendersBothDialects) {
    const auto& c = GetParam();
    EXPECT_EQ(c.script.render(ScriptDialect::WindowsBatch), c.batch);
    // The first line is the same for every sh script and is added here, so the cases leave it out.
    EXPECT_EQ(c.script.render(ScriptDialect::PosixShell), "#!/bin/sh\n" + c.shell);
}

// A script with each common step once, whose words need no quoting in a batch file. The last
// argument of run and remove decides whether output is discarded: true adds ">nul" or
// ">/dev/null", false adds nothing.
BatchScript FrameGroup() {
    BatchScript s;
    // echoOff gives a line only in the batch form. The batch line "echo  7 >cmdout.dat" also
    // writes the blank before ">", which keeps the 7 from being read as a handle number. The sh
    // form therefore prints " 7 " with CR LF to get the same bytes, and writes a .tmp file first
    // so that a reader never finds half a line.
    s.echoOff()
        .run(W::Program({"C:\\nd", "picdec"}),
             {W::Text("-grayscale"), W::Text("-outfile"),
              W::Path({"C:\\nd\\p\\a", "img", "c1f7.pgm"})},
             true)
        .run(W::Program({"C:\\nd", "blobscan"}), {W::Path({"C:\\nd\\p\\a", "img", "c1f7.pgm"})},
             false)
        .remove(W::Path({"C:\\nd\\p\\a", "img", "c1f7.pgm"}), true)
        .echo("FRAME [7] done")
        .echoToFile(" 7", W::Path({"cmdout.dat"}))
        .blank();
    return s;
}

// Collects words that one or both shells would misread: blanks, a percent sign, an apostrophe,
// "&", ">" and a backslash at the end.
BatchScript Awkward() {
    BatchScript s;
    // The "-o" belongs to the path and is joined to it before quoting. In the batch form "%" is
    // doubled, and so is the final backslash of "C:\A B\", as it would otherwise escape the
    // closing quote. In the sh form everything sits in single quotes, and the apostrophe closes
    // them, is escaped, and opens them again. Echoed text has carets in the batch form because
    // cmd's echo would print quotes.
    s.run(W::Program({"/opt/my nd", "beamgrid"}),
          {W::Path({"micro", "m1.bmp"}, "-o"), W::Text("50%"), W::Text("it's"), W::Text("a&b"),
           W::Text("C:\\A B\\")},
          false)
        .remove(W::Path({"/x y", "a.pgm"}), false)
        .echo("a & b > c 100%")
        .open(W::Path({"C:\\nd", "zstack.bmp"}));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchScriptRender,
    ::testing::Values(
        RenderCase{
            "frame_group", FrameGroup(),
            "@echo off\r\n"
            "C:\\nd\\picdec.exe -grayscale -outfile C:\\nd\\p\\a\\img\\c1f7.pgm >nul\r\n"
            "C:\\nd\\blobscan.exe C:\\nd\\p\\a\\img\\c1f7.pgm\r\n"
            "del C:\\nd\\p\\a\\img\\c1f7.pgm >nul\r\n"
            "echo FRAME [7] done\r\n"
            "echo  7 >cmdout.dat\r\n"
            "\r\n",
            // Backslashes are no separators in sh: the Windows-style parts are kept
            // whole, only the joins change.
            "'C:\\nd/picdec' '-grayscale' '-outfile' 'C:\\nd\\p\\a/img/c1f7.pgm' >/dev/null\n"
            "'C:\\nd/blobscan' 'C:\\nd\\p\\a/img/c1f7.pgm'\n"
            "rm -f 'C:\\nd\\p\\a/img/c1f7.pgm' >/dev/null\n"
            "echo 'FRAME [7] done'\n"
            "printf '%s\\r\\n' ' 7 ' >'cmdout.dat.tmp' && mv -f 'cmdout.dat.tmp' "
            "'cmdout.dat'\n"
            "\n"},
        RenderCase{"quoting", Awkward(),
                   "\"/opt/my nd\\beamgrid.exe\" -omicro\\m1.bmp 50%% it's \"a&b\" "
                   "\"C:\\A B\\\\\"\r\n"
                   "del \"/x y\\a.pgm\"\r\n"
                   "echo a ^& b ^> c 100%%\r\n"
                   "C:\\nd\\zstack.bmp\r\n",
                   "'/opt/my nd/beamgrid' '-omicro/m1.bmp' '50%' 'it'\\''s' 'a&b' 'C:\\A B\\'\n"
                   "rm -f '/x y/a.pgm'\n"
                   "echo 'a & b > c 100%'\n"
                   "xdg-open 'C:\\nd/zstack.bmp' >/dev/null 2>&1 &\n"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(BatchScript, SplitsOptionTextIntoWords) {
    // Leading and repeated blanks must not produce empty words, so this text gives exactly three.
    // Each word arrives in the prefix field.
    const auto words = SplitOptionWords(" -pl5  -ph9 -al0.5");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].prefix, "-pl5");
    EXPECT_EQ(words[2].prefix, "-al0.5");
    EXPECT_TRUE(SplitOptionWords("   ").empty());
}

// The sh form really runs: programs with awkward arguments, deletions, the progress file
// written whole with cmd's bytes, in the working folder the command line names.
TEST(BatchScript, ShellFormRunsUnderBinSh) {
#ifdef _WIN32
    GTEST_SKIP() << "the shell form runs under /bin/sh, which Windows has not";
#endif
    nd::testing::TempDir dir("script");
    // The blank in the folder name breaks each command whose path is not quoted.
    const std::string folder = (dir / "my folder").string();
    std::filesystem::create_directories(folder);
    dir.write("my folder/gone.pgm", "x");

    BatchScript s;
    // The copy's name holds an apostrophe, a blank and "$HOME", all of which must reach cp
    // unchanged. The script deletes never.pgm, which does not exist, and must still succeed. The
    // second echoToFile replaces the first, so only "300 " remains.
    s.echoOff()
        .run(W::Path({"/bin/cp"}),
             {W::Path({folder, "gone.pgm"}), W::Path({folder, "it's $HOME.txt"})}, true)
        .remove(W::Path({folder, "gone.pgm"}), true)
        .remove(W::Path({folder, "never.pgm"}), true)
        .echo("FRAME [0] done")
        .echoToFile(" 0", W::Path({"cmdout.dat"}))
        .echoToFile("300", W::Path({"cmdout.dat"}))
        .blank();
    // The script lies outside the working folder. As cmdout.dat is a relative name, it appears in
    // "my folder" only if the command really starts there.
    const std::string path = (dir / "findrun.sh").string();
    ASSERT_TRUE(WriteScript(path, s, ScriptDialect::PosixShell).ok());
    const CommandLine cmd = ScriptCommand(path, folder, ScriptDialect::PosixShell);
    ASSERT_EQ(cmd.program, "/bin/sh");

    ASSERT_EQ(RunAndWait(cmd), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "my folder/gone.pgm"));
    EXPECT_EQ(dir.read("my folder/it's $HOME.txt"), "x");
    EXPECT_EQ(dir.read("my folder/cmdout.dat"), "300 \r\n");
    // The intermediate file was renamed, not copied, so nothing of it is left.
    EXPECT_FALSE(std::filesystem::exists(dir / "my folder/cmdout.dat.tmp"));
}

// The batch form really runs under cmd /c: deletions (a missing file quietly), the
// progress file replaced line by line, in the working folder the command line names.
// The folder's name has a blank and an "&", which would split the lines unquoted.
TEST(BatchScript, BatchFormRunsUnderCmd) {
#ifndef _WIN32
    GTEST_SKIP() << "the batch form runs under cmd, which only Windows has";
#endif
    nd::testing::TempDir top("bat");
    const std::string folder = top.write("Exp 1 & 2/gone.pgm", "x").parent_path().string();

    BatchScript s;
    s.echoOff()
        .remove(W::Path({folder, "gone.pgm"}), true)
        .remove(W::Path({folder, "never.pgm"}), true)
        .echo("FRAME [0] done")
        .echoToFile(" 0", W::Path({"cmdout.dat"}))
        .echoToFile("300", W::Path({"cmdout.dat"}))
        .blank();
    const std::string path = folder + "\\findrun.bat";
    ASSERT_TRUE(WriteScript(path, s, ScriptDialect::WindowsBatch).ok());
    const CommandLine cmd = ScriptCommand(path, folder, ScriptDialect::WindowsBatch);
    ASSERT_EQ(cmd.program, SystemProgram("cmd.exe"));

    ASSERT_EQ(RunAndWait(cmd), 0);
    EXPECT_FALSE(std::filesystem::exists(top / "Exp 1 & 2/gone.pgm"));
    EXPECT_EQ(top.read("Exp 1 & 2/cmdout.dat"), "300 \r\n");
}

// An installation folder may hold letters outside ASCII ("José"); cmd reads a batch file
// in the console's code page, so the paths in it must be spelled that way to be found.
TEST(BatchScript, BatchFormReachesAFolderWithAnAccentedName) {
#ifndef _WIN32
    GTEST_SKIP() << "the batch form runs under cmd, which only Windows has";
#endif
    nd::testing::TempDir top("bat");
    // The two escapes are the UTF-8 bytes of "é". The blank after them also ends the second
    // escape; a digit directly behind it would be read as part of it.
    const std::string folder = util::PathToUtf8(top.path()) + "\\Jos\xc3\xa9 1";
    // On Windows a path made from a plain string is read in the system's code page, so UTF-8 text
    // has to go through PathFromUtf8 here and in the checks below.
    std::filesystem::create_directories(util::PathFromUtf8(folder));
    // The temporary stream is closed at the end of this statement, so the file is not held open
    // when the script deletes it.
    std::ofstream(util::PathFromUtf8(folder + "\\gone.pgm")) << "x";

    BatchScript s;
    s.echoOff()
        .remove(W::Path({folder, "gone.pgm"}), true)
        .echoToFile("300", W::Path({folder, "cmdout.dat"}));
    const std::string path = folder + "\\findrun.bat";
    ASSERT_TRUE(WriteScript(path, s, ScriptDialect::WindowsBatch).ok());
    // Started from another folder, so that only the paths written in it lead there.
    ASSERT_EQ(RunAndWait(ScriptCommand(path, top.str(), ScriptDialect::WindowsBatch)), 0)
        << nd::testing::ReadAll(util::PathFromUtf8(path));
    EXPECT_FALSE(std::filesystem::exists(util::PathFromUtf8(folder + "\\gone.pgm")));
    EXPECT_EQ(nd::testing::ReadAll(util::PathFromUtf8(folder + "\\cmdout.dat")), "300 \r\n");
}

// The words a batch file hands a program arrive as they were meant, whatever cmd would
// otherwise read in them: quotes that would end its quoting half way, "%" it expands,
// carets, operators that start another command, and the backslashes before a quote that
// the program's argument reader counts.
TEST(BatchScript, AwkwardWordsReachTheProgramUnderCmdUnchanged) {
#ifndef _WIN32
    GTEST_SKIP() << "the batch form runs under cmd, which only Windows has";
#endif
    const std::vector<std::string> words{
        "-pl26\"&echo ran>pwned.txt&\"",
        "\"",
        "\"\"",
        "a\"b",
        "\"a b\"",
        "a\\\"b",
        "a\\\\\"b",
        "trailing\\",
        "trailing\\\\",
        "\"quoted end\\\"",
        "50%",
        "%PATH%",
        "%%",
        "\"%PATH%\"",
        "^",
        "a^b",
        "\"a^b\"",
        "!PATH!",
        "\"!PATH!\"",
        "a&echo ran>pwned.txt",
        "a|b",
        "<in>",
        "(x)",
        ")",
        "a b",
        "a\tb",
        ",;=",
        "C:\\A B\\",
    };
    nd::testing::TempDir top("argv");
    std::string probe = ND_ARGV_PROBE;
    std::replace(probe.begin(), probe.end(), '/', '\\');
    const std::string folder = util::PathToUtf8(top.path());
    const std::string heard = folder + "\\heard.bin";

    std::vector<ScriptWord> args{W::Text(heard)};
    for (const auto& w : words)
        args.push_back(W::Text(w));
    BatchScript s;
    s.echoOff()
        .run(W::Path({probe}), std::move(args), false)
        .echoToFile("said \"a&b\" ^ | <c>", W::Path({"echo.txt"}));
    const std::string path = folder + "\\findrun.bat";
    ASSERT_TRUE(WriteScript(path, s, ScriptDialect::WindowsBatch).ok());
    const std::string script = nd::testing::ReadAll(util::PathFromUtf8(path));
    ASSERT_EQ(RunAndWait(ScriptCommand(path, folder, ScriptDialect::WindowsBatch)), 0) << script;

    std::vector<std::string> got;
    std::string all = nd::testing::ReadAll(util::PathFromUtf8(heard));
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        ASSERT_NE(end, std::string::npos) << script;
        got.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(got.size(), words.size()) << script;
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(got[i], words[i]) << "word " << i << " in\n" << script;
    EXPECT_FALSE(std::filesystem::exists(top / "pwned.txt")) << script;
    EXPECT_EQ(top.read("echo.txt"), "said \"a&b\" ^ | <c> \r\n") << script;
}

// A line end ends cmd's command wherever it stands, and no escape carries it on: a script
// with one in a word or a text is refused by name and not written.
TEST(BatchScript, ALineEndIsRefusedRatherThanWritten) {
    nd::testing::TempDir dir("lf");
    const struct {
        const char* name;
        BatchScript script;
    } cases[] = {
        {"argument",
         BatchScript().run(W::Program({"C:\\nd", "blobscan"}), {W::Text("-pl5\r\ncalc")}, false)},
        {"path", BatchScript().remove(W::Path({"C:\\nd", "a\nb.pgm"}), true)},
        {"echo", BatchScript().echo("done\r\ncalc")},
        {"progress", BatchScript().echoToFile("7\ncalc", W::Path({"cmdout.dat"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (std::string(c.name) + ".bat")).string();
        const auto written = WriteScript(path, c.script, ScriptDialect::WindowsBatch);
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.error().find(path + ": "), std::string::npos) << written.error();
        EXPECT_NE(written.error().find("line end"), std::string::npos) << written.error();
        EXPECT_FALSE(std::filesystem::exists(path));
        // sh takes any text in single quotes, so the shell form is written as before.
        EXPECT_TRUE(WriteScript(path + ".sh", c.script, ScriptDialect::PosixShell).ok());
    }
}

// The script's own path reaches cmd on its command line, where & ^ ( ) would split it or
// start another command and %NAME% is expanded: an installation or acquisition folder
// named so still runs its own script, and only that.
TEST(BatchScript, AScriptInAFolderWithCmdsCharactersRuns) {
#ifndef _WIN32
    GTEST_SKIP() << "the batch form runs under cmd, which only Windows has";
#endif
    nd::testing::TempDir top("cmdpath");
    const struct {
        const char* name;
        bool runs; // false: refused, since cmd would expand %NAME% in its path
    } cases[] = {
        {"R&D", true},   {"R&mkdir pwned&D", true},  {"50%", true},     {"a^b", true},
        {"(x86)", true}, {"x (1) y", true},          {"a)&(b", true},   {"!PATH!", true},
        {"a;b,c", true}, {"R & D (2) ^ 100%", true}, {"%PATH%", false}, {"a%b%c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = util::PathToUtf8(top.path()) + "\\" + c.name;
        std::filesystem::create_directories(util::PathFromUtf8(folder));
        BatchScript s;
        s.echoOff().echoToFile(c.name, W::Path({folder, "ran.txt"}));
        const std::string path = folder + "\\findrun.bat";
        const auto written = WriteScript(path, s, ScriptDialect::WindowsBatch);
        if (!c.runs) {
            ASSERT_FALSE(written.ok());
            EXPECT_NE(written.error().find(path + ": "), std::string::npos) << written.error();
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(RunAndWait(ScriptCommand(path, top.str(), ScriptDialect::WindowsBatch)), 0);
        EXPECT_EQ(nd::testing::ReadAll(util::PathFromUtf8(folder + "\\ran.txt")),
                  std::string(c.name) + " \r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(top / "pwned"));
}

// Windows looks for a program named without a folder beside the starting program and in
// the current folder before the system folder: a cmd.exe left in either (an acquisition
// folder received from elsewhere, the installation folder) must not run the scripts.
TEST(BatchScript, ACmdPlantedBesideTheProgramOrInTheCurrentFolderIsNotRun) {
#ifndef _WIN32
    GTEST_SKIP() << "the batch form runs under cmd, which only Windows has";
#else
    nd::testing::TempDir top("plant");
    const std::string folder = util::PathToUtf8(top.path());
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::filesystem::path beside =
        std::filesystem::path(std::wstring(self, n)).parent_path() / "cmd.exe";
    const std::filesystem::path here = top.path() / "cmd.exe";
    const std::filesystem::path probe = util::PathFromUtf8(ND_ARGV_PROBE);

    BatchScript s;
    s.echoOff().echoToFile("real", W::Path({folder, "ran.txt"}));
    const std::string path = folder + "\\run.bat";
    ASSERT_TRUE(WriteScript(path, s, ScriptDialect::WindowsBatch).ok());
    const auto before = std::filesystem::current_path();
    for (const auto& planted : {here, beside}) {
        SCOPED_TRACE(planted.string());
        // The planted program records its words and fails (its first word is no file).
        std::filesystem::copy_file(probe, planted,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::current_path(top.path());
        std::filesystem::remove(top.path() / "ran.txt");
        const int status = RunAndWait(ScriptCommand(path, folder, ScriptDialect::WindowsBatch));
        std::filesystem::current_path(before);
        std::error_code ec;
        std::filesystem::remove(planted, ec);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(top.read("ran.txt"), "real \r\n");
    }
    const std::string cmd = SystemProgram("cmd.exe");
    EXPECT_TRUE(std::filesystem::exists(util::PathFromUtf8(cmd))) << cmd;
    EXPECT_TRUE(util::PathFromUtf8(cmd).is_absolute()) << cmd;
#endif
}

TEST(BatchScript, NamesAndCommandPerDialect) {
    EXPECT_EQ(ScriptFileName("findrun", ScriptDialect::WindowsBatch), "findrun.bat");
    EXPECT_EQ(ScriptFileName("findrun", ScriptDialect::PosixShell), "findrun.sh");
    const auto cmd = ScriptCommand("C:\\nd\\findrun.bat", "C:\\nd", ScriptDialect::WindowsBatch);
    EXPECT_EQ(cmd.program, SystemProgram("cmd.exe"));
    EXPECT_EQ(cmd.args,
              (std::vector<std::string>{"/v:off", "/s", "/c", "\"\"C:\\nd\\findrun.bat\"\""}));
    EXPECT_TRUE(cmd.verbatim);
    EXPECT_EQ(cmd.workingFolder, "C:\\nd");
}

} // namespace
} // namespace nd::platform
