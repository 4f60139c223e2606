// The carousel and focus controllers against ruvari8-sim, through the real linkport on a
// pseudo-terminal (serial) and the simulator's HTTP server (network), on a virtual
// clock that yields a little real time at each wait so the instrument can answer.
#include <gtest/gtest.h>

#include <regex>

#include "acquisition/acquisition_screen.h"
#include "platform/plain_services.h"
#include "tests/acquisition/sim_install.h"
#include "tests/support/test_doubles.h"

namespace nd::acquisition {
namespace {

// One simulator with a screen connected to it. Member order matters: the clock refers to the
// process starter, and the screen is built on the clock, dialogs and starter, so it is declared
// after them and destroyed before them. The installation comes first and so outlives the rest.
struct SimScreen {
    testing::SimInstall install;
    device::AppState app;
    platform::SpawnProcessStarter processes;
    testing::ChildAwareClock clock{processes};
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<AcquisitionScreen> screen;

    explicit SimScreen(bool serial, const std::vector<std::string>& simArgs = {}) {
        // The simulator has to be serving before the link is set up, since the network address is
        // known only from its ready lines. A failed start is kept in ok, which each test asserts
        // before it does anything else.
        ok = install.serve(simArgs);
        serial ? install.useSerial(app) : install.useNetwork(app);
        screen = std::make_unique<AcquisitionScreen>(install.dir.str(), app,
                                                     ScreenServices{clock, dialogs, processes});
    }
    // A field of the simulator's /status.
    int status(const std::string& field) {
        // Asks over HTTP even when the screen itself is linked by serial, so the check reads the
        // instrument's own state and not what the screen believes.
        const std::string body =
            screen->device().httpGetText("http://" + install.httpAddress + "/status");
        std::smatch m;
        // The optional quote lets a number match whether it is written bare or as a string.
        if (std::regex_search(body, m, std::regex("\"" + field + "\":\"?(-?[0-9]+)"))) {
            return std::stoi(m[1]);
        }
        // Stands for a field that is absent or not a number, so a comparison with an expected
        // value fails instead of throwing.
        return -999;
    }
    bool ok = false;
};

TEST(CarouselOnSimulator, HomeThenStationThreeOverSerial) {
    // Frames at memory speed: the test waits only for the exchanges themselves.
    SimScreen s(true, {"--travel-ms", "0", "--pace", "0"});
    ASSERT_TRUE(s.ok);
    auto& st = s.screen->state();
    std::vector<ButtonColour> third;
    // Keeps a colour only when it differs from the last one kept, so repeated change notices do
    // not lengthen the sequence compared below.
    s.screen->onChanged = [&] {
        const auto c = st.stationButtons[2].colour;
        if (third.empty() || third.back() != c) {
            third.push_back(c);
        }
    };
    EXPECT_FALSE(st.stationButtons[2].enabled) << "2..8 wait for Home";

    ASSERT_TRUE(s.screen->carousel().moveToStation(0));
    EXPECT_TRUE(st.homed);
    EXPECT_TRUE(st.stationButtons[2].enabled);
    EXPECT_EQ(st.stationButtons[0].colour, ButtonColour::LightOrange);
    const int previewsAfterHome = st.previewVersion;

    // The argument is a zero-based index: 2 is the third button, and the simulator reports it as
    // station 3.
    ASSERT_TRUE(s.screen->carousel().moveToStation(2));
    EXPECT_EQ(s.status("station"), 3);
    EXPECT_EQ(third, (std::vector<ButtonColour>{ButtonColour::White, ButtonColour::Yellow,
                                                ButtonColour::LightOrange}));
    EXPECT_EQ(st.messagesCaption, "- Ready -");
    EXPECT_FALSE(st.messagesVisible);
    EXPECT_GT(st.previewVersion, previewsAfterHome) << "a fresh preview after the move";
    EXPECT_TRUE(std::filesystem::exists(s.install.dir / "preview.jpg"));
    EXPECT_TRUE(s.dialogs.records().empty()) << s.dialogs.texts().front();
    for (const auto& b : st.stationButtons) {
        EXPECT_TRUE(b.enabled);
    }
}

TEST(CarouselOnSimulator, UnreachableStationEndsQuietlyAfterThirtyPolls) {
    // The carousel needs hours per station: the position is never confirmed.
    SimScreen s(false, {"--travel-ms", "100000000"});
    ASSERT_TRUE(s.ok);
    auto& st = s.screen->state();
    // Marks the carousel as homed directly, because a real Home would also have to wait for the
    // slow travel.
    st.homed = true;
    int indicatorDraws = 0;
    // Counts change notices that arrive while the indicator counter is zero or more.
    s.screen->onChanged = [&] { indicatorDraws += st.indicatorCounter >= 0 ? 1 : 0; };
    const long long start = s.clock.nowMs();
    ASSERT_TRUE(s.screen->carousel().moveToStation(4));
    // 30 polls of 2 x 500 ms after 2 s of commands and pauses.
    EXPECT_GE(s.clock.nowMs() - start, 32000);
    EXPECT_GE(indicatorDraws, 30);
    EXPECT_EQ(st.messagesCaption, "- Ready -");
    EXPECT_EQ(st.stationButtons[4].colour, ButtonColour::LightOrange);
    EXPECT_TRUE(s.dialogs.records().empty()) << "no error for an unconfirmed position";
}

TEST(FocusOnSimulator, FramesForThirtySecondsAndTheNewLightAtTheNextTick) {
    SimScreen s(false);
    ASSERT_TRUE(s.ok);
    auto& st = s.screen->state();
    auto& focus = s.screen->focus();
    focus.press();
    ASSERT_TRUE(st.focusTimerRunning) << (s.dialogs.texts().empty() ? "" : s.dialogs.texts()[0]);
    EXPECT_EQ(st.focusTimerIntervalMs, 250);
    const long long start = st.focusStartMs;
    int ticks = 0;
    bool lightChecked = false;
    // The test plays the timer itself: it advances the clock by the interval, then ticks. The
    // limit of 1000 ticks ends the loop if focus never stops on its own; thirty seconds at 250 ms
    // need about 120.
    while (st.focusTimerRunning && ticks < 1000) {
        s.clock.advance(st.focusTimerIntervalMs);
        focus.tick();
        ++ticks;
        if (ticks == 1) {
            EXPECT_EQ(st.focusCaption.rfind("STOP FOCUS [", 0), 0u);
            EXPECT_LE(st.focusSecondsLeft, 29);
            EXPECT_EQ(s.status("lamp"), 30) << "level 5 sent at the first tick";
        }
        if (ticks == 10) {
            // Pressed after tick 10 has run, so the new level can go out at tick 11 at the
            // earliest. Level 5 reads as lamp 30 and 5.5 as 33, six per level.
            s.screen->lights().more(); // 5.5, waits a second
            EXPECT_EQ(s.status("lamp"), 30) << "not sent before the next tick";
        }
        if (ticks == 11) {
            EXPECT_EQ(s.status("lamp"), 33);
            EXPECT_FALSE(st.lightChanged);
            lightChecked = true;
        }
    }
    EXPECT_TRUE(lightChecked);
    EXPECT_FALSE(st.focusOn);
    EXPECT_EQ(st.focusCaption, "FOCUS");
    EXPECT_FALSE(st.lightPanelVisible);
    const long long lasted = s.clock.nowMs() - start;
    EXPECT_GE(lasted, 29000);
    EXPECT_LE(lasted, 31000);
    EXPECT_GE(st.previewVersion, ticks - 2) << "a frame at every tick";
    EXPECT_TRUE(s.dialogs.records().empty());
}

} // namespace
} // namespace nd::acquisition

namespace nd::acquisition {
namespace {

TEST(ShutdownOnSimulator, FifteenSecondCountdownAfterTheInstrumentAccepts) {
    SimScreen s(true, {"--pace", "0"});
    ASSERT_TRUE(s.ok);
    std::vector<std::string> shown;
    // Collects each message text once while it stays the same, so a countdown second drawn several
    // times still counts as one entry.
    s.screen->onChanged = [&] {
        const auto& t = s.screen->state().messageText;
        if (shown.empty() || shown.back() != t) {
            shown.push_back(t);
        }
    };
    s.dialogs.scriptAnswer(platform::Answer::No);
    s.screen->project().shutdown(*s.screen);
    EXPECT_TRUE(shown.empty()) << "No changes nothing";

    s.dialogs.scriptAnswer(platform::Answer::Yes);
    const long long start = s.clock.nowMs();
    s.screen->project().shutdown(*s.screen);
    EXPECT_TRUE(s.screen->state().messagesVisible);
    // The last 17 entries are the 16 countdown texts from 15s to 0s and the closing message.
    // Asserting the size first keeps the indexes below from wrapping around; earlier messages may
    // precede them.
    ASSERT_GE(shown.size(), 17u);
    EXPECT_EQ(shown[shown.size() - 17], "Waiting for RasPi Shutdown...15s");
    EXPECT_EQ(shown[shown.size() - 2], "Waiting for RasPi Shutdown...0s");
    EXPECT_EQ(shown.back(), "RUVARi8 is now ready to be unplugged.");
    EXPECT_GE(s.clock.nowMs() - start, 15000);
    EXPECT_EQ(s.install.sim->wait(5000), 0) << "the simulator ends after SHUTDOWN";

    // Nothing answers any more.
    s.dialogs.scriptAnswer(platform::Answer::Yes);
    // The simulator has exited by now, so even a confirmed shutdown ends in the error dialog.
    s.screen->project().shutdown(*s.screen);
    EXPECT_EQ(s.dialogs.records().back().text, kShutdownError);
}

} // namespace
} // namespace nd::acquisition
