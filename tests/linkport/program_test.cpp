// The linkport program itself, as nemadesk starts it: a child process that finds its port
// through comports.dat beside it.
#include "pty_peer.h"
#include "serial.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nd::linkport::testing {
namespace {

class LinkportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        program = install / "linkport";
        std::filesystem::copy_file(NEMADESK_APP_DIR "/linkport", program);
        WriteFile(install / "comports.dat", "COM3=" + peer.Path() + "\n");
    }
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(program, args, work.path().string());
    }

    PtyPeer peer;
    TempDir install, work;
    std::string program;
};

TEST_F(LinkportProgram, UsageText) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"COM3"}}) {
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Uso: " + program +
                             " COMn \"comando\" -d\"Destination_folder\" -f\"Interchange_file\"\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(LinkportProgram, TextExchangeThroughThePortMap) {
    peer.Serve([](PtyPeer& p, const std::string&) { p.Send("OK\r\n"); });
    const ProgramResult r = Run({"COM3", "SET_led_brightness=120", "-fans.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(work / "ans.txt"), "OK\r");
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"SET_led_brightness=120"});
    // The console texts are UTF-8.
    EXPECT_NE(r.out.find("Datos recibidos (tama\xc3\xb1o: 3 bytes)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

// Started through a link (the Linux package's installation folders link to the installed
// programs), it reads the comports.dat beside the link, not beside the linked file.
TEST_F(LinkportProgram, ThroughALinkReadsThePortMapBesideTheLink) {
    TempDir user;
    std::filesystem::create_symlink(program, user / "linkport");
    WriteFile(user / "comports.dat", "COM3=" + peer.Path() + "\n");
    WriteFile(install / "comports.dat", "COM3=/dev/null-port\n");
    peer.Serve([](PtyPeer& p, const std::string&) { p.Send("OK\r\n"); });
    const ProgramResult r =
        RunProgram(user / "linkport", {"COM3", "STATUS", "-fans.txt"}, work.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(work / "ans.txt"), "OK\r");
}

TEST_F(LinkportProgram, SecondRunOnAHeldPortFails) {
    std::ostringstream err;
    Serial holder(peer.Path(), err);
    ASSERT_TRUE(holder.IsConnected());
    const ProgramResult r = Run({"COM3", "STATUS", "-fans.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error abriendo el puerto serial\nNo se pudo conectar al puerto serial: " +
                         peer.Path() + "\n");
    EXPECT_FALSE(std::filesystem::exists(work / "ans.txt"));
}

TEST_F(LinkportProgram, KilledSeriesLeavesThePortUsable) {
    // A stopped acquisition kills linkport in the middle of a series.
    peer.Serve([](PtyPeer& p, const std::string& cmd) {
        (void)cmd;
        p.Send("OK\r\n");
    });
    ChildProcess series(program, {"COM3", "AUTO=30", "-d"}, {work.path(), {}, {}}, "/dev/null");
    ASSERT_TRUE(peer.WaitForCommands(1, 5000));
    series.signal(SIGKILL);
    series.wait(5000);

    // Nothing of the killed run stays on the terminal: no exclusive flag that would shut
    // out later runs of users other than root, and no lock.
    const int fd = ::open(peer.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    EXPECT_EQ(exclusive, 0);
    const ProgramResult r = Run({"COM3", "STATUS", "-fans.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(work / "ans.txt"), "OK\r");
}

// The program on the real clock gives up on a silent instrument and says so; the length
// of its wait (six seconds) is checked on the virtual clock by the receive tests.
TEST_F(LinkportProgram, SilentInstrumentRealTimeLimit) {
    peer.Serve([](PtyPeer&, const std::string&) {});
    const ProgramResult r = Run({"COM3", "STATUS", "-fans.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Timeout esperando datos.\nNo se recibieron datos.\n");
    EXPECT_FALSE(std::filesystem::exists(work / "ans.txt"));
}

} // namespace
} // namespace nd::linkport::testing
