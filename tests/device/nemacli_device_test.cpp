// nemacli device as scripts run it: the real program, linkport and ruvari8-sim.
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_test_support.h"

namespace nd::device::testing {
namespace {

// A status of -1 means the program gave no exit code: the pipe could not be made, or the child did
// not end by a normal exit.
struct ProgramRun {
    int status = -1;
    std::string out;
};

// Runs nemacli to its end and returns its exit status and standard output. Its stderr goes to
// /dev/null, so messages written there do not appear in the compared text. The arguments are taken
// by value because the program path and "device" are put in front of them and execv needs writable
// strings.
ProgramRun Nemacli(std::vector<std::string> args) {
    args.insert(args.begin(), {NEMADESK_APP_DIR "/nemacli", "device"});
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(out[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ProgramRun r;
    char buffer[512];
    ssize_t n;
    // The output is read to end of file before waiting for the child. In the other order, a child
    // that fills the pipe would block on writing while the parent waits for it to exit. End of
    // file arrives only because the parent has closed its own write end.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        r.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed execv shows up here as 127, which matches none of the statuses the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The steps share one simulator and depend on their order: shutdown ends it, so only the probe
// that is meant to find no instrument can follow.
TEST(NemacliDevice, SerialTransport) {
    SimInstrument sim(true, false, {"--travel-ms", "300"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    const std::string missing = (sim.folder() / "none").string();
    // The simulator's own COM3 entry is kept and two dead ports are added, so the probe has to get
    // past COM1 and COM2 before it reports COM3.
    sim.folder().write("comports.dat", sim.folder().read("comports.dat") + "COM1=" + missing +
                                           "\r\nCOM2=" + missing + "\r\n");
    const std::string install = sim.install();
    ProgramRun r = Nemacli({"probe", "--install", install});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "COM3\n");
    r = Nemacli({"send", "--com", "3", "VERSION", "--install", install});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "RUVARi8 simulator 1.0\n");
    // Stations run from 1 to 8, so the simulator answers P9 with an error. The program prints that
    // answer and ends with 1.
    r = Nemacli({"send", "--com", "3", "COMMAND=P9", "--install", install});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("ERROR", 0), 0u) << r.out;

    // Station 8 lies seven stations of 300 ms away: the move polls until the carousel
    // stands there, which the simulator saw as more than one "COMMAND=P8".
    r = Nemacli({"move", "--com", "3", "8", "--install", install});
    EXPECT_EQ(r.status, 0);
    // The carousel needs 7 x 300 = 2100 ms to get there, so a single query could not have
    // confirmed the arrival.
    EXPECT_EQ(r.out, "station 8: position 10000, arrival confirmed\n");
    const auto received = sim.received();
    EXPECT_GT(std::count(received.begin(), received.end(), std::string("COMMAND=P8")), 1);

    r = Nemacli(
        {"preview", "--com", "3", (sim.folder() / "out.jpg").string(), "--install", install});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sim.folder().read("out.jpg").compare(0, 2, "\xff\xd8"), 0);

    r = Nemacli({"shutdown", "--com", "3", "--install", install});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SHUTDOWN sent\n");
    // The simulator has to be gone before the last probe, and reaping it here also proves that it
    // obeyed the command.
    EXPECT_TRUE(sim.waitForExit(5000));
    // Nothing anywhere now (the terminal's name may go to someone else's terminal).
    std::string map;
    // This map leads COM3 to the missing path as well, along with the other names up to COM15.
    for (int n = 1; n <= 15; ++n)
        map += "COM" + std::to_string(n) + "=" + missing + "\r\n";
    sim.folder().write("comports.dat", map);
    r = Nemacli({"probe", "--install", install});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Equipment COM-PORT NOT FOUND\n");
}

TEST(NemacliDevice, NetworkTransport) {
    SimInstrument sim(false, true);
    ASSERT_TRUE(sim.ready()) << sim.log();
    const std::string a = sim.address(), install = sim.install();
    ProgramRun r = Nemacli({"send", "--address", a, "var=lamp&val=30", "--install", install});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "OK\n");
    r = Nemacli({"configure", "--address", a, "--mode", "1", "--install", install});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Setting OK...\n");
    r = Nemacli({"move", "--address", a, "2", "--install", install});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "station 2: position 10000, arrival confirmed\n");
    r = Nemacli(
        {"preview", "--address", a, (sim.folder() / "o.jpg").string(), "--install", install});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sim.folder().exists("o.jpg"));
    // A well-formed command to a camera that does not answer ends with 1; status 2 is kept for bad
    // command lines.
    EXPECT_EQ(Nemacli({"send", "--address", "127.0.0.1:1", "var=lamp&val=30", "--install", install})
                  .status,
              1);
}

TEST(NemacliDevice, RefusedSetUpAndBadCommandLines) {
    SimInstrument sim(false, true, {"--fault", "error"});
    ASSERT_TRUE(sim.ready()) << sim.log();
    ProgramRun r = Nemacli(
        {"configure", "--address", sim.address(), "--mode", "0", "--install", sim.install()});
    // The refusal is a device failure, so the status is 1, and the message goes to standard output
    // where a script can read it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error connecting to " + sim.address() + "\n");

    // Several entries sit just past a limit: port 16, station 9 and mode 2. Others name no
    // transport or both, or pair a command with the wrong one, such as shutdown with an address.
    // The text with CR LF in it would spill into a second line of the HTTP request. Each has to
    // end with 2, whereas an accepted line that reached no device would give 1.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frob"},
        {"send", "VERSION"},
        {"send", "--com", "3", "--address", "1.2.3.4", "VERSION"},
        {"send", "--com", "16", "VERSION"},
        {"send", "--address", "1.2.3.4", "VERSION"},
        {"send", "--address", "1.2.3.4", "var=lamp&val=3 HTTP/1.0\r\nX: y"},
        {"move", "--com", "3", "9"},
        {"configure", "--address", "1.2.3.4", "--mode", "2"},
        {"configure", "--com", "3", "--mode", "0"},
        {"shutdown", "--address", "1.2.3.4"},
        {"preview", "--com", "3"},
        {"probe", "--install"},
    };
    for (const auto& args : bad) {
        // The arguments are printed on failure because the loop would otherwise not show which
        // entry went wrong.
        EXPECT_EQ(Nemacli(args).status, 2) << ::testing::PrintToString(args);
    }
}

} // namespace
} // namespace nd::device::testing
