/*
 * Drives a LauncherController against temporary folders, with scripted dialogs and a recording
 * file browser in place of the real ones. Each test puts its files in the folder, builds a Fixture
 * on it, calls startUp and then looks at the view, the shared AppState and the recorded dialogs.
 * Files and scripted answers have to be in place before the call that uses them, because startUp
 * itself reads config.dat, deletes answer files and may ask about cut-off acquisitions. The menu
 * tests go on from there through the connect panel, Back, activation and exit.
 */
#include "launcher/launcher_controller.h"
#include "store/run_marks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"

#include <gtest/gtest.h>

namespace nd::launcher {
namespace {

using platform::Answer;
using testing::TempDir;

// The controller works on the fixture's own app, dialogs and browser, so a test can set them up
// beforehand and read the effects afterwards. It is declared last because members are built in
// order of declaration and destroyed in reverse: the three objects exist for as long as it does.
struct Fixture {
    explicit Fixture(std::string folder) : controller(std::move(folder), app, dialogs, browser) {}
    device::AppState app;
    platform::ScriptedDialogs dialogs;
    platform::RecordingFileBrowser browser;
    LauncherController controller;
};

TEST(FolderChecks, LengthAndCharacterWarnings) {
    // One slash and 39 letters make exactly 40 characters, the longest name that gives no warning;
    // the added "b" makes 41.
    const std::string forty = "/" + std::string(39, 'a');
    EXPECT_EQ(FolderLengthWarning(forty), "");
    const std::string warning = FolderLengthWarning(forty + "b");
    EXPECT_EQ(warning, "WARNING: Installation Folder name lenght > 40 characters!\r\n\r\n"
                       "Please Install the Software into a shorter name folder. example: "
                       "c:\\nemadesk\r\n\r\nCurrent = " +
                           forty + "b");
    EXPECT_NE(FolderCharactersWarning("C:\\Program Files\\x"), "");
    // Colon, backslash, underscore, round and square brackets, plus and minus all pass. A space
    // (the check above) or a dot (the check below) is enough for a warning.
    EXPECT_EQ(FolderCharactersWarning("C:\\LAB_1\\(a)[b]+-"), "");
    EXPECT_NE(FolderCharactersWarning("/opt/nema.desk"), "");

    // Both warnings, one after the other, and start-up goes on. Start-up deletes answer
    // files in the folder it checks, so the folder is a temporary one.
    TempDir dir("launcher");
    // This last part alone has 43 characters, so the length warning comes however short the
    // temporary folder's path is; its spaces and its dot bring the second warning.
    const auto odd = dir.path() / "a folder with spaces and a very long name.x";
    std::filesystem::create_directories(odd);
    Fixture f(odd.string());
    f.controller.startUp();
    const auto texts = f.dialogs.texts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test.
    EXPECT_EQ(texts[0].rfind("WARNING: Installation Folder name lenght > 40", 0), 0u);
    EXPECT_EQ(texts[1].rfind("WARNING: Folder name Contains Special Characters!", 0), 0u);
    EXPECT_EQ(f.controller.view().news, "<< nemadesk Version V3.1 Rev8/2025 >>");
}

TEST(StartUp, RemovesStaleAnswerFilesAndReadsConfig) {
    TempDir dir("launcher");
    // Only "tmp", ten digits and ".txt" is deleted. The others have one digit, eleven digits, or a
    // leading "x" with nine digits; that last name is as long as a matching one, so length alone
    // cannot decide.
    for (const char* name : {"tmp2025010100.txt", "tmp2025010101.txt", "tmp1.txt",
                             "tmp20250101000.txt", "xtmp202501010.txt"}) {
        dir.write(name, "OK");
    }
    // The third line is the light level, where 7.5 is rounded to 8 and not cut to 7; the fourth is
    // the field separator.
    dir.write("config.dat", "proj\r\n[ - - ]\r\n7.5\r\n,\r\n");
    Fixture f(dir.str());
    // Start-up must clear the link, so it is first set to values that differ from the cleared
    // ones.
    f.app.link.connected = true;
    f.app.link.comPort = 4;
    f.controller.startUp();
    EXPECT_FALSE(dir.exists("tmp2025010100.txt"));
    EXPECT_FALSE(dir.exists("tmp2025010101.txt"));
    EXPECT_TRUE(dir.exists("tmp1.txt"));
    EXPECT_TRUE(dir.exists("tmp20250101000.txt"));
    EXPECT_TRUE(dir.exists("xtmp202501010.txt"));
    EXPECT_EQ(f.app.lightLevel, 8);
    EXPECT_EQ(f.app.fieldSeparator, ",");
    EXPECT_FALSE(f.app.link.connected);
    EXPECT_EQ(f.app.link.comPort, 0);
    EXPECT_FALSE(f.controller.view().option3Visible);
    EXPECT_FALSE(f.controller.view().frameIpVisible);
}

// An acquisition left marked running by a program that has gone was cut off: start-up
// names it with its frames and offers to finish it; Yes starts the recovery, No leaves it.
TEST(StartUp, OffersToFinishACutOffAcquisition) {
    for (const Answer answer : {Answer::Yes, Answer::No}) {
        TempDir dir("launcher");
        const auto acq = dir.path() / "exp" / "20270105_0101_a_[1]_Station1";
        std::filesystem::create_directories(acq / "img");
        for (const char* frame : {"c1_1_1_1f0.jpg", "c1_1_1_1f1.jpg"}) {
            dir.write("exp/20270105_0101_a_[1]_Station1/img/" + std::string(frame), "jpeg");
        }
        // Marked by this program, then by a program with the same number started at
        // another time: one that is gone.
        ASSERT_TRUE(store::MarkAcquisition(acq.string(), store::RunMark::Running));
        // The token is kept up to its last space and what follows is replaced by 1, so the number
        // still matches this program while the start does not.
        const std::string token = store::ThisProgramToken();
        dir.write("exp/20270105_0101_a_[1]_Station1/runstate.dat",
                  "running\r\nowner " + token.substr(0, token.rfind(' ')) + " 1\r\n");
        // A finished one is not offered.
        std::filesystem::create_directories(dir.path() / "exp" / "done");
        ASSERT_TRUE(
            store::MarkAcquisition((dir.path() / "exp" / "done").string(), store::RunMark::Ended));

        Fixture f(dir.str());
        std::vector<std::string> finished;
        // Takes the place of the real recovery and keeps the folders it is handed; after No the
        // list must still be empty.
        f.controller.finishCutOff = [&](const std::vector<std::string>& folders) {
            finished = folders;
            return true;
        };
        // The question comes up inside startUp, so its answer has to be queued first.
        f.dialogs.scriptAnswer(answer);
        f.controller.startUp();
        ASSERT_EQ(f.dialogs.records().size(), 1u);
        const auto& offer = f.dialogs.records().front();
        EXPECT_EQ(offer.buttons, platform::Buttons::YesNo);
        EXPECT_NE(offer.text.find(acq.string() + " (2 frames recorded)"), std::string::npos)
            << offer.text;
        EXPECT_EQ(offer.text.find("done"), std::string::npos);
        if (answer == Answer::Yes) {
            EXPECT_EQ(finished, std::vector<std::string>{acq.string()});
            EXPECT_EQ(f.controller.view().news,
                      "Finishing 1 cut-off acquisition(s): see nemadesk.log");
        } else {
            EXPECT_TRUE(finished.empty());
            EXPECT_EQ(f.controller.view().news,
                      "1 cut-off acquisition(s) left as they are: nemacli recover finishes them");
        }
    }
}

TEST(Menu, ConnectPanelBackAndActivation) {
    TempDir dir("launcher");
    dir.write("ipdata.dat", "10.0.0.9\r\n");
    Fixture f(dir.str());
    f.controller.startUp();
    f.controller.activate();

    f.controller.startNewAcquisition();
    // A reference, not a copy: the checks further down see what exitOrBack and activate change
    // without asking for the view again.
    const LauncherView& v = f.controller.view();
    EXPECT_EQ(v.menuMode, 1);
    EXPECT_EQ(v.option5Caption, "Back");
    EXPECT_TRUE(v.frameIpVisible);
    EXPECT_FALSE(v.option1Visible);
    EXPECT_FALSE(v.option2Visible);
    EXPECT_EQ(v.ipText, "10.0.0.9");

    // Connected on COM3 (the connect panel does this), then Back: Shutdown stays hidden
    // until the launcher is activated again.
    f.app.link.connected = true;
    f.app.link.comPort = 3;
    // (A long temporary folder, as on Windows, gave a warning at start-up.)
    const size_t asked = f.dialogs.records().size();
    // With the connect panel open this call means Back, so it returns false and the launcher stays
    // open.
    EXPECT_FALSE(f.controller.exitOrBack());
    EXPECT_EQ(f.dialogs.records().size(), asked); // Back asks nothing
    EXPECT_EQ(v.menuMode, 0);
    EXPECT_EQ(v.option5Caption, "EXIT");
    EXPECT_TRUE(v.option1Visible);
    EXPECT_FALSE(v.option3Visible);
    f.controller.activate();
    EXPECT_TRUE(v.option3Visible);
    EXPECT_EQ(v.option3Caption, "Shutdown RUVARi8@COM3");
    EXPECT_EQ(v.news, "RUVARi8@COM3");
}

TEST(Menu, ExitAsksAndOnlyYesQuits) {
    TempDir dir("launcher");
    Fixture f(dir.str());
    f.controller.startUp();
    f.dialogs.scriptAnswer(Answer::No);
    EXPECT_FALSE(f.controller.exitOrBack());
    f.dialogs.scriptAnswer(Answer::Yes);
    EXPECT_TRUE(f.controller.exitOrBack());
    // One question for each call: No kept the launcher open, Yes let it quit.
    ASSERT_EQ(f.dialogs.records().size(), 2u);
    EXPECT_EQ(f.dialogs.records()[0].text, "Sure to Quit?");
    f.controller.openMakerPage();
    EXPECT_EQ(f.browser.opened, std::vector<std::string>{kMakerWebAddress});
}

} // namespace
} // namespace nd::launcher
