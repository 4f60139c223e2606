// The serial side, spoken over a real pseudo-terminal to a real ruvari8-sim process.
#include "sim_line.h"
#include "sim_test_support.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace simtest;
namespace fs = std::filesystem;

// One simulator serves the whole test, so the steps build on each other: the station reached and
// the pictures requested decide the row counts checked at the end. Another PREVIEW or a successful
// TRANSMIT added here changes those counts too.
TEST(SimSerial, AnswersEveryCommandOfTheVocabulary) {
    nd::testing::TempDir out;
    const auto truth = out.path() / "truth.csv";
    const auto spots = out.path() / "spots.csv";
    Sim sim({"--travel-ms", "300", "--truth", truth.string(), "--spot-truth", spots.string()});
    ASSERT_TRUE(sim.line->ok()) << "the link must lead to the pseudo-terminal";
    // Sim opened its line through the link, while device comes from the program's ready line; this
    // ties the two together.
    EXPECT_EQ(fs::read_symlink(sim.link()).string(), sim.device);
    Line& l = *sim.line;

    EXPECT_EQ(l.ask("VERSION"), "RUVARi8 simulator 1.0");
    EXPECT_EQ(l.ask("STATUS"), "OK");
    EXPECT_EQ(l.ask("SET_led_brightness=75"), "OK");
    EXPECT_EQ(l.ask("SET_led_brightness=x"), "ERROR bad brightness");
    EXPECT_EQ(l.ask("COMMAND=B1"), "OK");
    EXPECT_EQ(l.ask("COMMAND=B0"), "OK");
    EXPECT_EQ(l.ask("COMMAND=T"), "OK");
    EXPECT_EQ(l.ask("COMMAND=O50"), "OK");
    EXPECT_EQ(l.ask("COMMAND=P9"), "ERROR bad station");
    EXPECT_EQ(l.ask("FOO"), "ERROR unknown command");

    // A move: the first request starts it, repeats report the position until arrival.
    EXPECT_EQ(l.ask("COMMAND=P3"), "OK");
    // Station 3 reads 400 and station 1 reads 0. Two stations at 300 ms take about 600 ms, so
    // roughly 20 polls of 30 ms; the limit of 100 polls leaves at least 3 s for a slow machine.
    std::vector<std::string> positions;
    for (int i = 0; i < 100; ++i) {
        positions.push_back(l.ask("COMMAND=P3"));
        if (positions.back() == "{\"position\":\"400\"}")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_EQ(positions.back(), "{\"position\":\"400\"}");
    EXPECT_GT(positions.size(), 3u) << "two stations at 300 ms each take a while";
    EXPECT_NE(positions.front(), positions.back()) << "the position runs while travelling";
    EXPECT_EQ(l.ask("COMMAND=Z"), "OK");
    EXPECT_EQ(l.ask("COMMAND=D"), "OK");
    // Back to station 1, because the pictures below and the station column of both truth files
    // rely on it.
    EXPECT_EQ(l.ask("COMMAND=P1"), "OK");
    for (int i = 0; i < 100 && l.ask("COMMAND=P1") != "{\"position\":\"0\"}"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // A single picture (its pace, about 150 kB/s like the real line, is measured by
    // bench/sim/serial_timing).
    l.send("PREVIEW");
    // The request went out with send, not ask, because the answer is binary: four length bytes,
    // highest first, one check byte that is the XOR of the payload, then the JPEG. Reading it as a
    // text line would stop at the first byte equal to a line feed.
    const auto preview = l.frame();
    ASSERT_TRUE(preview.complete());
    EXPECT_TRUE(preview.checkMatches());
    Gray g;
    ASSERT_TRUE(decodeGray(preview.payload, g));
    EXPECT_EQ(g.width, 1600);
    EXPECT_EQ(g.height, 1200);

    // A series: frame j shows the plate j - 1 seconds after CAPTURE.
    EXPECT_EQ(l.ask("TRANSMIT=1"), "ERROR no capture running");
    EXPECT_EQ(l.ask("CAPTURE=3"), "OK");
    std::vector<std::vector<std::uint8_t>> frames;
    // Frame 1 is asked for twice, so frames[0] and frames[3] hold the same picture number with two
    // others rendered in between.
    for (int j : {1, 2, 3, 1}) {
        l.send("TRANSMIT=" + std::to_string(j));
        const auto f = l.frame();
        // Stopping here keeps the indices below valid: frames[3] exists only when all four
        // requests were answered.
        ASSERT_TRUE(f.complete() && f.checkMatches()) << j;
        frames.push_back(f.payload);
    }
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_EQ(frames[0], frames[3]) << "a frame of a series is the same when asked again";
    // CAPTURE=3 allows 1 to 3. The refused request renders nothing and therefore adds no truth
    // rows.
    EXPECT_EQ(l.ask("TRANSMIT=4"), "ERROR frame out of range");

    EXPECT_EQ(l.ask("SHUTDOWN"), "OK");
    // The truth files are read only after the process has ended, when nothing more can be written
    // to them. A simulator still running after 5 s gives -1 here.
    EXPECT_EQ(sim.process->wait(5000), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link()))) << "the link goes with the program";
    // Station 1 holds 20 animals: one preview and four series frames were rendered.
    const std::string t = readText(truth);
    // One header plus 5 pictures of 20 animals gives 101 line feeds, the last line's included.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1 + 5 * 20);
    // The preview is logged as frame -1 and the series counts from 0, so TRANSMIT=3 appears as
    // frame 2; animals run from 0 to 19. The leading line break pins the match to the start of a
    // row, so 12,1,19 could not pass for 2,1,19.
    EXPECT_NE(t.find("\r\n-1,1,0,"), std::string::npos);
    EXPECT_NE(t.find("\r\n2,1,19,"), std::string::npos);
    // And a line per rendered frame of the animals in the chemotaxis spots.
    const std::string s = readText(spots);
    EXPECT_EQ(s.rfind("frame,station,left,right,origin,animals\r\n-1,1,", 0), 0u) << s;
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1 + 5);
    EXPECT_NE(s.find("\r\n2,1,"), std::string::npos);
    // The last five characters are the comma, 2, 0, CR and LF; the comma keeps a count such as 120
    // from matching.
    EXPECT_EQ(s.substr(s.size() - 5), ",20\r\n") << "all 20 animals of station 1";
}

TEST(SimSerial, WritesThePortMapEntryAndKeepsOtherPorts) {
    nd::testing::TempDir install;
    {
        // The inner scope closes the file, and so flushes it, before the simulator starts.
        std::ofstream f(install.path() / "comports.dat", std::ios::binary);
        f << "COM2=/dev/ttyS1\r\nCOM5=/dev/old\r\n";
    }
    Sim sim({"--com", "5", "--install", install.path().string()});
    // The device stays empty when the ready line does not begin with "serial "; the comparison
    // below would then expect a COM5 entry without a path.
    ASSERT_FALSE(sim.device.empty());
    EXPECT_EQ(readText(install.path() / "comports.dat"),
              "COM2=/dev/ttyS1\r\nCOM5=" + sim.device + "\r\n");
}

// Each block starts its own simulator and ends it at the closing brace, so the command and frame
// counts of one fault never carry over into the next.
TEST(SimSerial, FaultsDoWhatTheirNamesSay) {
    {
        Sim sim({"--pace", "0", "--fault", "error"});
        EXPECT_EQ(sim.line->ask("STATUS"), "ERROR");
        sim.line->send("PREVIEW");
        // The fault replaces the picture with a text line, hence line and not frame.
        EXPECT_EQ(sim.line->line(), "ERROR");
    }
    {
        Sim sim({"--pace", "0", "--fault", "no-answer:2"});
        EXPECT_EQ(sim.line->ask("STATUS"), "OK");
        sim.line->send("STATUS");
        // Silence is the expected result, so a short wait replaces the usual 3 s.
        EXPECT_EQ(sim.line->line(500), "<none>") << "every second command goes unanswered";
        EXPECT_EQ(sim.line->ask("VERSION"), "RUVARi8 simulator 1.0");
    }
    {
        // "@2" spares the first two commands; every second one after them is hit.
        Sim sim({"--pace", "0", "--fault", "error:2@2"});
        // Commands 1 and 2 are spared and counting starts at command 3: 3 passes, 4 is hit, 5
        // passes, 6 is hit.
        for (const char* expected : {"OK", "OK", "OK", "ERROR", "OK", "ERROR"}) {
            EXPECT_EQ(sim.line->ask("STATUS"), expected);
        }
    }
    {
        Sim sim({"--pace", "0", "--fault", "bad-check"});
        sim.line->send("PREVIEW");
        const auto f = sim.line->frame();
        // Completeness compares sizes only, so the length and the payload are right and just the
        // check byte is wrong.
        EXPECT_TRUE(f.complete());
        EXPECT_FALSE(f.checkMatches());
    }
    {
        Sim sim({"--pace", "0", "--fault", "late-check"});
        sim.line->send("PREVIEW");
        const auto f = sim.line->frame();
        // The check byte trails the length (bench/sim/serial_timing measures by how much);
        // the frame still arrives whole.
        EXPECT_TRUE(f.complete() && f.checkMatches());
    }
    {
        Sim sim({"--pace", "0", "--fault", "truncated"});
        sim.line->send("PREVIEW");
        // The missing half never comes, so this read uses up its whole payload limit; 800 ms keeps
        // that short.
        const auto f = sim.line->frame(5000, 800);
        // Without a header, length and payload size are both 0, and the comparison below would
        // pass on nothing.
        ASSERT_TRUE(f.headerCame);
        EXPECT_EQ(f.payload.size(), f.length / 2);
    }
    {
        Sim sim({"--pace", "0", "--fault", "drop-frames:2", "--fault", "flash:3"});
        EXPECT_EQ(sim.line->ask("CAPTURE=3"), "OK");
        std::vector<double> means;
        for (int j : {1, 2, 3}) {
            sim.line->send("TRANSMIT=" + std::to_string(j));
            const auto f = sim.line->frame(j == 2 ? 500 : 5000);
            EXPECT_EQ(f.complete(), j != 2) << "frame 2 is dropped";
            Gray g;
            // Only frames 1 and 3 get in, so means[1] belongs to frame 3. With a mean of 100 for
            // frame 1, frame 3 must exceed 140.
            if (f.complete() && decodeGray(f.payload, g))
                means.push_back(g.mean());
        }
        ASSERT_EQ(means.size(), 2u);
        EXPECT_GT(means[1], means[0] * 1.4) << "frame 3 is the flash frame";
    }
}

TEST(SimSerial, StallHoldsTheAnswerLongerThanTheReceiveLimit) {
    Sim sim({"--pace", "0", "--fault", "stall"});
    sim.line->send("STATUS");
    // The second read sends nothing new: it picks up the answer to the same STATUS, which must
    // therefore come between about 6 and 9 s after the command.
    EXPECT_EQ(sim.line->line(6000), "<none>") << "nothing within the receive limit";
    EXPECT_EQ(sim.line->line(3000), "OK") << "the answer comes after the stall";
}

TEST(SimSerial, BadServeCommandLinesAreRefusedClearly) {
    nd::testing::TempDir dir;
    const auto file = dir.path() / "taken";
    {
        std::ofstream f(file);
        f << "keep me";
    }
    const std::string link = (dir.path() / "link").string();
    // Status 2 marks a command line that is wrong in itself, status 1 a well-formed one whose path
    // cannot be used. The message is only a fragment to be found in stderr, so the text around it
    // may change.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"serve"}, 2, "serve needs --serial-link PATH or --http HOST:PORT"},
        {{"serve", "--serial-link", link, "--com", "3"}, 2, "--com and --install go together"},
        {{"serve", "--serial-link", link, "--com", "0", "--install", "."},
         2,
         "--com must be a port number"},
        {{"serve", "--http", "localhost"}, 2, "--http must be HOST:PORT"},
        {{"serve", "--serial-link", link, "--travel-ms", "-5"},
         2,
         "--travel-ms must be a whole number"},
        {{"serve", "--serial-link", link, "--fault", "late"}, 2, "unknown fault \"late\""},
        {{"serve", "--serial-link", link, "--fault", "flash:0"}, 2, "the count after ':' must be"},
        {{"serve", "--serial-link", link, "--fault", "stall:2@x"},
         2,
         "the count after '@' must be"},
        {{"serve", "--serial-link", file.string()}, 1, "exists and is not a symbolic link"},
        {{"serve", "--serial-link", link, "--truth", "/proc/no/t.csv"},
         1,
         "/proc/no/t.csv: cannot be created"},
        {{"serve", "--serial-link", link, "--spot-truth", "/proc/no/s.csv"},
         1,
         "/proc/no/s.csv: cannot be created"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(runSim(c.args, err), c.status) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos)
            << "expected: " << c.message << "\ngot: " << err;
    }
    EXPECT_EQ(readText(file), "keep me") << "a file in the way is never replaced";
    // Holds for the cases with a usable link path too, such as the truth files that cannot be
    // created. symlink_status looks at the link itself, so a dangling one would also be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}
