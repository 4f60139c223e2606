// Opening the port: failure texts, exclusivity and the raw line.
#include "pty_peer.h"
#include "serial.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nd::linkport::testing {
namespace {

// A missing path already fails at the open. A plain file opens, but it is no terminal and has no
// line settings to read, hence the second text.
TEST(LinkportSerial, FailuresSayWhichStepFailed) {
    TempDir dir;
    WriteFile(dir / "plain-file", "not a port");
    struct Case {
        std::string path;
        const char* err;
    } cases[] = {
        {dir / "missing", "Error abriendo el puerto serial\n"},
        {dir / "plain-file", "Error obteniendo el estado del puerto serial\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::ostringstream err;
        Serial port(c.path, err);
        EXPECT_FALSE(port.IsConnected());
        EXPECT_EQ(err.str(), c.err);
        // A port that failed to open can still be called: reads give 0 bytes and writes report
        // false.
        std::uint8_t b = 0;
        EXPECT_EQ(port.ReadData(&b, 1), 0u);
        EXPECT_FALSE(port.WriteData("STATUS"));
    }
}

TEST(LinkportSerial, PortIsHeldExclusivelyUntilClosed) {
    PtyPeer peer;
    std::ostringstream err;
    {
        // The inner scope destroys `first`, which must free the port for `again`.
        Serial first(peer.Path(), err);
        ASSERT_TRUE(first.IsConnected());
        // Tests run as root on the build machines: the lock must hold for root too.
        Serial second(peer.Path(), err);
        EXPECT_FALSE(second.IsConnected());
        // Both ports write to `err`, so this also shows that the first one opened without a
        // message.
        EXPECT_EQ(err.str(), "Error abriendo el puerto serial\n");
    }
    err.str("");
    Serial again(peer.Path(), err);
    EXPECT_TRUE(again.IsConnected());
    EXPECT_EQ(err.str(), "");
}

// Terminals in their usual mode act on these bytes: CR and LF get translated, 03 interrupts, 11
// and 13 start and stop the flow.
TEST(LinkportSerial, BytesPassUnchangedBothWays) {
    PtyPeer peer;
    peer.Serve([](PtyPeer& p, const std::string&) { p.Send("a\rb\nc\x03\x11\x13"); });
    std::ostringstream err;
    Serial port(peer.Path(), err);
    ASSERT_TRUE(port.IsConnected());
    ASSERT_TRUE(port.WriteData("X\nY\r"));
    ASSERT_TRUE(peer.WaitForCommands(1, 2000));
    EXPECT_EQ(peer.Commands().at(0), "X\nY\r");
    std::string got;
    // The 8 bytes may come in several pieces; a silent line ends the loop after 2000 ms.
    while (got.size() < 8 && port.WaitReadable(2000)) {
        std::uint8_t buf[16];
        const auto n = port.ReadData(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), n);
    }
    EXPECT_EQ(got, "a\rb\nc\x03\x11\x13");
}

} // namespace
} // namespace nd::linkport::testing
