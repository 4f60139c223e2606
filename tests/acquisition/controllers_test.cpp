// The acquisition screen's controllers without an instrument: serial mode with a
// process starter that only records, so every device exchange finds no answer.
#include <gtest/gtest.h>

#include <cmath>

#include "acquisition/acquisition_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_doubles.h"
#include "util/text_file.h"

namespace nd::acquisition {
namespace {

using platform::Answer;

// Owns everything the screen works with: an installation folder and doubles for clock, dialogs and
// processes. screen is declared last so that it is destroyed before the services it was given.
// Dialog answers have to be scripted before the call that asks for them.
struct Screen {
    testing::TempDir dir{"acqctl"};
    device::AppState app;
    platform::VirtualClock clock;
    platform::ScriptedDialogs dialogs;
    platform::RecordingProcessStarter processes;
    std::unique_ptr<AcquisitionScreen> screen;

    Screen() {
        app.link.comPort = 3;
        app.link.deviceAddress = "1.1.1.1";
        screen = std::make_unique<AcquisitionScreen>(dir.str(), app,
                                                     ScreenServices{clock, dialogs, processes});
    }
    ScreenState& state() { return screen->state(); }
    // The commands linkport was started with.
    std::vector<std::string> linkportCommands() const {
        // Gathered in the order of processes.started, so the tests can speak of the first and last
        // command. The program's name is not looked at, only the form of its arguments.
        std::vector<std::string> out;
        for (const auto& c : processes.started) {
            for (const auto& a : c.args) {
                if (a.rfind("COMMAND=", 0) == 0 || a.rfind("SET_", 0) == 0 || a == "STATUS") {
                    out.push_back(a);
                }
            }
        }
        return out;
    }
};

TEST(StationList, NamesDisablingAndEnabling) {
    Screen s;
    auto& c = s.screen->carousel();
    auto& st = s.state().stations;

    // rename() takes an index from 0 while the label counts from 1. The name is cut to 20
    // characters, which here end at "lo".
    s.dialogs.scriptInput(std::string("Plate with a very long name!!"));
    c.rename(2);
    EXPECT_EQ(st[2], "[3] Plate with a very lo");
    s.dialogs.scriptInput(std::string());
    c.rename(2);
    EXPECT_EQ(st[2], "[3] Plate with a very lo") << "an empty answer changes nothing";
    EXPECT_EQ(s.dialogs.records().back().title, "Plate designation (maxlen=20)");
    EXPECT_EQ(s.dialogs.records().back().text, "Enter Name for Station #3");

    c.disable({});
    // allDisabled() spares station 1; disabling that last one by itself is then refused with a
    // message, and its name stays.
    c.allDisabled();
    EXPECT_EQ(st[0], "[1] Station1");
    EXPECT_EQ(st[7], "[8] <disabled>");
    c.disable({0});
    EXPECT_EQ(s.dialogs.texts().back(), kCannotDisableAll);
    EXPECT_EQ(st[0], "[1] Station1");

    c.enable({1, 2});
    st[3] = "[4] My plate";
    c.enable({3});
    EXPECT_EQ(st[1], "[2] Station2");
    EXPECT_EQ(st[3], "[4] My plate");
    // Six disabled (3, 5..8 and 4 after the next line): the remaining two go together.
    st[3] = "[4] <disabled>";
    st[2] = "[3] <disabled>";
    // Unlike the single last station above, these two are not refused, so all eight are disabled
    // afterwards.
    c.disable({0, 1});
    EXPECT_EQ(st[0], "[1] <disabled>");
    EXPECT_EQ(st[1], "[2] <disabled>");

    ASSERT_TRUE(c.saveStations(s.dir.str()).ok());
    c.loadStations(s.dir.str());
    EXPECT_EQ(st[3], "[4] <disabled>");
}

TEST(Lights, LevelStaysWithinZeroAndSixteen) {
    Screen s;
    auto& l = s.screen->lights();
    // Forty presses run past the end of the range: the level has to stop at 16 here and at 0 on
    // the way back.
    for (int i = 0; i < 40; ++i) {
        l.more();
    }
    EXPECT_EQ(s.state().lightLevel, 16);
    EXPECT_EQ(s.state().lightLabel, "Light[16]");
    for (int i = 0; i < 40; ++i) {
        l.less();
    }
    EXPECT_EQ(s.state().lightLevel, 0);
    l.more();
    EXPECT_EQ(s.state().lightLabel, "Light[0.5]");
    EXPECT_TRUE(s.state().lightChanged);
    l.resetDefault();
    EXPECT_EQ(s.state().lightLabel, "Light[5]");
    l.lightOn();
    EXPECT_EQ(s.state().blueCaption, "BlueLight[ON]");
    l.preStimulus10s();
    EXPECT_FALSE(s.state().blueOn);
    l.lightOff();
    EXPECT_EQ(s.state().blueCaption, "BlueLight[OFF]");
    EXPECT_EQ(s.linkportCommands().back(), "COMMAND=B0");
}

TEST(Offset, ClampedToElevenAndOneHundredNinetyNine) {
    struct Case {
        std::string text;
        int action; // 0 less, 1 more, 2 apply
        std::string after;
    };
    // The result is brought into 11 to 199: less on 3 gives 11, not 2, more on 199 stays there,
    // and apply on 250 gives 199.
    const Case cases[] = {{"105", 0, "104"}, {"11", 0, "11"}, {"3", 0, "11"},    {"198", 1, "199"},
                          {"199", 1, "199"}, {"5", 2, "11"},  {"250", 2, "199"}, {"120", 2, "120"}};
    for (const auto& c : cases) {
        // A new screen for each case, so that the commands and dialog texts hold only what this
        // case caused.
        Screen s;
        auto& car = s.screen->carousel();
        car.setOffsetText(c.text);
        if (c.action == 0) {
            car.offsetLess();
        } else if (c.action == 1) {
            car.offsetMore();
        } else {
            car.offsetApply();
            const auto sent = s.linkportCommands();
            ASSERT_GE(sent.size(), 2u);
            // The limited value is what is sent, not the text typed: 250 goes out as COMMAND=O199,
            // followed by COMMAND=P1.
            EXPECT_EQ(sent[0], "COMMAND=O" + c.after);
            EXPECT_EQ(sent[1], "COMMAND=P1");
            EXPECT_EQ(s.dialogs.texts().front(), "Error connecting to 1.1.1.1")
                << "no instrument answered";
        }
        EXPECT_EQ(s.state().offsetText, c.after) << c.text;
    }
}

TEST(Focus, SilentInstrumentGivesConnectionError) {
    Screen s;
    s.screen->focus().press();
    EXPECT_EQ(s.state().messageText, "IP Connection ERROR");
    EXPECT_EQ(s.dialogs.texts(), std::vector<std::string>{kFocusConnectionErrorBox});
    EXPECT_FALSE(s.state().focusTimerRunning);
    // One unanswered STATUS ends the attempt: no further command follows, and the focus timer is
    // not left running.
    EXPECT_EQ(s.linkportCommands(), std::vector<std::string>{"STATUS"});
}

TEST(Chemotaxis, SetupLineRoundTrip) {
    Screen s;
    auto& setup = s.screen->setup();
    setup.toggleChemotaxis();
    EXPECT_TRUE(s.state().chemoSetupVisible);
    EXPECT_EQ(s.state().spotsPercent, 35) << "switched on with 2+O Hspot: spots drawn";
    // Toggling writes the file without a separate save; the second line carries the spot size
    // after its colon.
    EXPECT_EQ(s.dir.read("setup.dat"), "track\r\nchemo0:35\r\n");

    setup.setCircleSizeText("20");
    setup.circleSizeKey("20");
    EXPECT_EQ(s.state().spotsPercent, 20);
    setup.toggleChemoFrame();
    setup.applyChemoFrame();
    EXPECT_FALSE(s.state().chemoFrameVisible);
    EXPECT_EQ(s.dir.read("setup.dat"), "track\r\nchemo0:20\r\n");

    Screen other;
    std::filesystem::copy_file(s.dir / "setup.dat", other.dir / "setup.dat");
    // loadSetup() returns false for a file that starts with track and true for micro, so false is
    // no failure here. The file holds 20, which lets the check below tell it from the field's own
    // 35.
    EXPECT_FALSE(other.screen->setup().loadSetup(other.dir.str()));
    EXPECT_TRUE(other.state().chemoOn);
    EXPECT_EQ(other.state().circleSizeText, "35") << "the size is never read back";

    // Without the "2+O Hspot" layout the line is empty, and the next load turns it off.
    s.state().hspotLayout = false;
    setup.saveSetup(s.dir.str());
    setup.loadSetup(s.dir.str());
    EXPECT_FALSE(s.state().chemoOn);
    EXPECT_FALSE(s.state().chemoSetupVisible);

    s.dir.write("micro/setup.dat", "micro");
    // Set beforehand so that the check after the load shows the load itself switching it off; this
    // file has no second line at all.
    s.state().chemoOn = true;
    EXPECT_TRUE(setup.loadSetup((s.dir / "micro").string()));
    EXPECT_FALSE(s.state().chemoOn);
}

TEST(Chemotaxis, SpotOutlineGeometry) {
    const training::PlateWindow w{335, 1170, 215, 1035};
    EXPECT_TRUE(SpotOutline(w, 0).empty());
    const auto px = SpotOutline(w, 35);
    ASSERT_FALSE(px.empty());
    int minX = 9999, maxX = 0, maxY = 0;
    for (const auto& [x, y] : px) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // The lateral spots touch the window's left and right edges, the origin its bottom.
    EXPECT_EQ(minX, 335);
    EXPECT_EQ(maxX, 1170);
    EXPECT_NEAR(maxY, 1035, 1); // the origin spot's box is rounded half to even
}

TEST(CarouselIndicator, DotsGrowOnePerPoll) {
    EXPECT_TRUE(CarouselIndicator(0).ellipses.empty());
    // The newest dot has b = 9 - counter and lies at (b - 1) * 45 degrees on a circle of radius 60
    // around (800, 600). At counter 1 that is b = 8 and 315 degrees, about (842, 558), up and to
    // the right since y grows downwards.
    const auto one = CarouselIndicator(1).ellipses;
    ASSERT_EQ(one.size(), 1u);
    // b = 8: angle 315 degrees, the newest dot, 28 across.
    EXPECT_NEAR((one[0].x1 + one[0].x2) / 2, 800 + 60 * std::cos(315 * M_PI / 180), 1e-6);
    EXPECT_NEAR((one[0].y1 + one[0].y2) / 2, 600 + 60 * std::sin(315 * M_PI / 180), 1e-6);
    EXPECT_DOUBLE_EQ(one[0].x2 - one[0].x1, 28);
    const auto all = CarouselIndicator(8).ellipses;
    ASSERT_EQ(all.size(), 8u);
    EXPECT_DOUBLE_EQ(all[0].x2 - all[0].x1, 28) << "b = 1 is the newest at counter 8";
    // The list runs by rising b, so at counter 8 the newest dot comes first; b = 2 is one poll
    // older and 5 smaller.
    EXPECT_DOUBLE_EQ(all[1].x2 - all[1].x1, 23);
    EXPECT_EQ(all[0].fill, (overlay::Rgb{200, 200, 200}));
}

TEST(PlateSlider, ResizesAroundTheCentreOnceConnected) {
    Screen s;
    s.screen->params().setTexts(training::DefaultDetectionParams());
    s.screen->setup().plateSlider(800);
    EXPECT_EQ(s.screen->params().text(training::xs), "335") << "connect mode 0: no effect";
    s.state().connectMode = 1;
    s.screen->setup().plateSlider(800);
    // Centre (752, 625) after rounding 752.5 to even; 808 x 792.
    const auto w = s.screen->params().window();
    // Half of each size is taken from and added to the centre: 752 - 404 = 348, 752 + 404 = 1156,
    // 625 - 396 = 229, 625 + 396 = 1021.
    EXPECT_EQ(w.xs, 348);
    EXPECT_EQ(w.xe, 1156);
    EXPECT_EQ(w.ys, 229);
    EXPECT_EQ(w.ye, 1021);
    s.screen->setup().plateSlider(801);
    EXPECT_EQ(s.screen->params().text(training::xs), "347.5") << "edges may end in .5";
}

TEST(Training, SelectionRules) {
    Screen s;
    s.screen->params().setTexts(training::DefaultDetectionParams());
    auto& t = s.screen->training();
    // count() is -1 while no training is in progress and 0 when one has started without a
    // selection, so the two must be told apart.
    t.click(700, 600);
    EXPECT_EQ(t.view().count(), -1) << "no training in progress";
    s.dialogs.scriptAnswer(Answer::No);
    t.pressClear();
    EXPECT_EQ(t.view().stage, training::TrainingStage::Idle);

    s.dialogs.scriptAnswer(Answer::Yes);
    t.pressClear();
    EXPECT_EQ(t.view().clearCaption, "Cancel");
    EXPECT_EQ(t.view().detectCaption, "APPLY");
    EXPECT_EQ(t.view().lastTraining, "[ Now ]");
    EXPECT_FALSE(s.state().focusEnabled);

    // Plate centre (752, 625), radius 414; box 35: a click 400 px off centre crosses it.
    t.click(752 + 400, 625);
    EXPECT_EQ(t.view().count(), 0);
    t.click(752, 625, /*previewPageShown=*/false);
    EXPECT_EQ(t.view().count(), 0);
    // Four targets are too few: APPLY answers with a message, and the stage stays Selecting with
    // the clicks made so far still counting.
    for (int i = 0; i < 4; ++i) {
        t.click(600 + 20 * i, 600);
    }
    t.pressDetect();
    EXPECT_EQ(s.dialogs.texts().back(), training::kTooFewTargets);
    EXPECT_EQ(t.view().stage, training::TrainingStage::Selecting);
    // Seven more clicks make eleven. They are 20 px apart while the box is 35 wide, so overlapping
    // squares are accepted; only the limit of ten stops the last one.
    for (int i = 4; i < 11; ++i) {
        t.click(600 + 20 * i, 600);
    }
    EXPECT_EQ(t.view().count(), 10) << "the eleventh click is ignored";
    const auto marks = t.overlay();
    ASSERT_EQ(marks.texts.size(), 10u);
    EXPECT_EQ(marks.texts[9].text, "10");
    EXPECT_EQ(marks.rects[0].line, overlay::kRed);
    // A redraw shows the selection as blue squares without numbers.
    t.redraw();
    EXPECT_TRUE(t.overlay().texts.empty());
    EXPECT_EQ(t.overlay().rects.size(), 10u);
    EXPECT_EQ(t.overlay().rects[0].line, overlay::kBlue);

    t.pressClear();
    EXPECT_EQ(t.view().count(), -1);
    EXPECT_EQ(t.view().clearCaption, "New");
    EXPECT_TRUE(s.state().focusEnabled);
    EXPECT_TRUE(t.overlay().rects.empty());
}

TEST(Training, TestWithEmptyTrainingFileSaysSo) {
    Screen s;
    // The file is no image and need not be: the empty training.dat is noticed before any tool is
    // started.
    s.dir.write("preview.jpg", "not looked at");
    s.dir.write("training.dat", "");
    s.screen->training().pressDetect();
    EXPECT_EQ(s.dialogs.texts(), std::vector<std::string>{training::kEmptyTraining});
    EXPECT_TRUE(s.processes.started.empty());
}

TEST(Project, FieldBaseNameAndStartupTraining) {
    Screen s;
    auto& p = s.screen->project();
    // The field takes 32 characters: of 33 the last is dropped and a message shown. The space and
    // slash below are replaced by the time the field has lost focus.
    p.edited(std::string(33, 'a'));
    EXPECT_EQ(s.state().projectText, std::string(32, 'a'));
    EXPECT_EQ(s.dialogs.texts().back(), kProjectTooLong);
    p.edited("my project/2");
    p.lostFocus();
    EXPECT_EQ(s.state().projectText, "my_project-2");

    // Thirty characters are the limit for a base name. At 31 the box shows the trimmed name, and
    // Cancel there, like an empty answer, gives no name.
    s.dialogs.scriptInput(std::string(30, 'n'));
    EXPECT_EQ(p.askBaseName(false), std::string(30, 'n'));
    s.dialogs.scriptInput(std::string(31, 'n'));
    s.dialogs.scriptAnswer(Answer::Cancel);
    EXPECT_EQ(p.askBaseName(true), std::nullopt);
    EXPECT_EQ(s.dialogs.records().back().text, "Name too long!trimmed to:" + std::string(30, 'n'));
    s.dialogs.scriptInput(std::string());
    EXPECT_EQ(p.askBaseName(false), std::nullopt);

    // Start-up: training.def stands in while the project has no training of its own.
    s.dir.write("training.def", "bs 39\r\n");
    s.screen->start();
    EXPECT_EQ(s.screen->params().text(training::bs), "39");
    // Once default/training.dat exists it wins over training.def, and start() also puts its
    // content into the installation folder's training.dat.
    s.dir.write("default/training.dat", "bs 41\r\n");
    s.dir.write("default/stations.dat", "[1] Left\r\n");
    s.screen->start();
    EXPECT_EQ(s.screen->params().text(training::bs), "41");
    EXPECT_EQ(s.dir.read("training.dat"), "bs 41\r\n");
    EXPECT_EQ(s.state().stations[0], "[1] Left");
    EXPECT_EQ(s.state().stations[1], "[2] Station2");
}

TEST(Project, SelectionLoadsSavedTrainingOnYes) {
    Screen s;
    s.dir.write("expA/training.dat", "bs 27\r\n");
    s.dir.write("expA/setup.dat", "micro\r\n\r\n");
    s.dir.write("expA/stations.dat", "[1] A\r\n[2] <disabled>\r\n");
    s.screen->project().toggleList();
    EXPECT_TRUE(s.state().projectListVisible);
    EXPECT_NE(std::find(s.state().projectList.begin(), s.state().projectList.end(), "expA"),
              s.state().projectList.end());
    s.dialogs.scriptAnswer(Answer::Yes);
    s.screen->project().select("expA");
    EXPECT_EQ(s.state().projectText, "expA");
    EXPECT_EQ(s.screen->params().text(training::bs), "27");
    // The first line of setup.dat decides this: micro turns microbeam on and clears
    // silhouetteVisible.
    EXPECT_TRUE(s.state().microbeam);
    EXPECT_FALSE(s.state().silhouetteVisible);
    EXPECT_EQ(s.state().stations[1], "[2] <disabled>");
    EXPECT_FALSE(s.state().projectListVisible);
}

} // namespace
} // namespace nd::acquisition
