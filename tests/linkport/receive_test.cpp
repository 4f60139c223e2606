// Framed and text receives, flushing and quiet-waiting against a scripted peer on a real
// pseudo-terminal; limits run on virtual time.
#include "pty_peer.h"
#include "receive.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace nd::linkport::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

class LinkportReceive : public ::testing::Test {
protected:
    // The peer answers "GO" with `send`; the test then receives.
    void Answer(std::function<void(PtyPeer&)> send) {
        // The script keeps its own copy of `send`, since it runs on the peer's thread after this
        // function may have returned.
        peer.Serve([send](PtyPeer& p, const std::string& cmd) {
            if (cmd == "GO")
                send(p);
        });
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(port.WriteData("GO"));
    }

    // The order of these members matters: the port opens the peer's path and the console refers to
    // the clock and both streams, so each must exist first. Destruction runs backwards, which
    // closes the port before the peer goes away.
    PtyPeer peer;
    std::ostringstream out, err;
    Serial port{peer.Path(), err};
    VirtualClock clock;
    Console io{clock, out, err};
};

// One exchange and its expected result. `outText` only has to occur somewhere in the output, while
// `errText` must match the error output exactly.
struct FrameCase {
    const char* name;
    std::function<void(PtyPeer&)> send;
    bool ok;
    Bytes payload; // expected content of the byte array when it matters
    const char* outText;
    const char* errText;
};

// 1 ^ 2 ^ 3 is 0, so check byte 00 fits this payload and 03 does not.
const Bytes k123 = {1, 2, 3};

TEST_F(LinkportReceive, BinaryFrames) {
    const Bytes p256 = PtyPeer::Payload(256);
    // The expected length bytes 0, 15, 160, 0 stand for 15 * 65536 + 160 * 256 = 1024000, one less
    // than the size refused further down.
    const Bytes pMax = PtyPeer::Payload(kMaxFrameBytes, 7);
    std::atomic<bool> received{false}; // set when a receive has returned
    const std::vector<FrameCase> cases = {
        {"length 00 00 01 00 is 256 bytes", [&](PtyPeer& p) { p.SendFrame(p256); }, true, p256,
         "INbyte=0\nINbyte=0\nINbyte=1\nINbyte=0\n", ""},
        {"one byte", [](PtyPeer& p) { p.SendFrame({0x5a}); }, true, {0x5a}, "CRC: 90\n", ""},
        {"largest size accepted", [&](PtyPeer& p) { p.SendFrame(pMax); }, true, pMax,
         "INbyte=0\nINbyte=15\nINbyte=160\nINbyte=0\n", ""},
        {"01 02 03 needs check byte 00", [](PtyPeer& p) { p.Send(PtyPeer::Frame(k123, 0)); }, true,
         k123, "CRC: 0\n", ""},
        {"wrong check byte keeps the payload", [](PtyPeer& p) { p.Send(PtyPeer::Frame(k123, 3)); },
         false, k123, "CRC: 3\n", "Error: CRC no coincide.\n"},
        {"size 0",
         [](PtyPeer& p) { p.Send(PtyPeer::Header(0) + '\0'); },
         false,
         {},
         "DataSize: 0\n",
         "Tamaño de datos inválido o demasiado grande.\n"},
        {"size 1024001",
         [](PtyPeer& p) { p.Send(PtyPeer::Header(1024001) + '\0'); },
         false,
         {},
         "DataSize: 1024001\n",
         "Tamaño de datos inválido o demasiado grande.\n"},
        {"check byte late",
         [&received](PtyPeer& p) {
             // The rest comes only once the receive has given up: late on any machine.
             p.Send(PtyPeer::Header(3));
             while (!received) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             // The explicit length is needed because the check byte is zero and would end a plain
             // C string at once. The three payload bytes follow it.
             p.Send(std::string("\0\1\2\3", 4));
         },
         false,
         {},
         "INbyte=3\n",
         "Error leyendo el CRC.\n"},
        {"no header", [](PtyPeer&) {}, false, {}, "", "Timeout esperando el encabezado.\n"},
        {"half a header",
         [](PtyPeer& p) { p.Send(std::string("\0\0", 2)); },
         false,
         {},
         "",
         "Timeout esperando el encabezado.\n"},
        {"payload cut short",
         [](PtyPeer& p) { p.Send(PtyPeer::Frame(PtyPeer::Payload(100)).substr(0, 50)); },
         false,
         {},
         "CRC: ",
         "Timeout esperando datos.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own terminal, so bytes left unread by a failing case cannot reach the
        // next one. Only the virtual clock carries on from case to case.
        PtyPeer fresh;
        std::ostringstream o, e;
        Serial s(fresh.Path(), e);
        ASSERT_TRUE(s.IsConnected());
        Console local{clock, o, e};
        fresh.Serve([&c](PtyPeer& p, const std::string& cmd) {
            if (cmd == "GO")
                c.send(p);
        });
        ASSERT_TRUE(s.WriteData("GO"));
        Bytes got;
        received = false;
        EXPECT_EQ(ReceiveData(s, got, local), c.ok);
        // Releases the script that holds back the check byte. It has to happen before `fresh` is
        // destroyed, because the destructor joins the thread that is waiting for this flag.
        received = true;
        // An empty expected payload means that the content of the array is not checked.
        if (!c.payload.empty()) {
            EXPECT_EQ(got, c.payload);
        }
        // An empty `outText` is found in every string, so those cases put no demand on the output
        // here.
        EXPECT_NE(o.str().find(c.outText), std::string::npos) << o.str();
        EXPECT_EQ(e.str(), c.errText);
        // The receive time is told once the whole payload is in, matching or not.
        const bool complete = c.ok || std::string(c.errText) == "Error: CRC no coincide.\n";
        EXPECT_EQ(complete, o.str().find("Tiempo de recepción: ") != std::string::npos);
    }
}

// The 104 bytes sent are 4 of length, 1 check byte and 99 of payload.
TEST_F(LinkportReceive, TimeLimitIsSixSecondsFromTheStart) {
    // 99 of 100 payload bytes arrive, then nothing: the receive gives up six seconds after
    // it began, not six seconds after the last byte.
    Answer([](PtyPeer& p) { p.Send(PtyPeer::Frame(PtyPeer::Payload(100)).substr(0, 104)); });
    const auto start = clock.NowMs();
    Bytes got;
    EXPECT_FALSE(ReceiveData(port, got, io));
    EXPECT_GE(clock.NowMs() - start, 6000);
    EXPECT_LT(clock.NowMs() - start, 7500);
}

// The frame and both lines go out in one Send, so a receive that read past the end of its own
// answer would swallow the next one. Reusing `got` also shows that each receive replaces the old
// content.
TEST_F(LinkportReceive, BytesAfterAnAnswerStayQueued) {
    const Bytes payload = PtyPeer::Payload(64);
    Answer([&](PtyPeer& p) { p.Send(PtyPeer::Frame(payload) + "first\nsecond\n"); });
    Bytes got;
    ASSERT_TRUE(ReceiveData(port, got, io));
    EXPECT_EQ(got, payload);
    ASSERT_TRUE(ReceiveDataText(port, got, io));
    EXPECT_EQ(AsString(got), "first");
    ASSERT_TRUE(ReceiveDataText(port, got, io));
    EXPECT_EQ(AsString(got), "second");
}

// The line feed ends an answer and is not part of it, so 255 characters before it still pass and
// 256 do not.
TEST_F(LinkportReceive, TextAnswers) {
    struct Case {
        const char* name;
        std::string sent;
        bool ok;
        std::string answer;
        const char* errText;
    };
    const std::vector<Case> cases = {
        {"carriage return stays", "OK\r\n", true, "OK\r", ""},
        {"line feed alone", "\n", true, "", ""},
        {"255 bytes", std::string(255, 'a') + "\n", true, std::string(255, 'a'), ""},
        {"256 bytes", std::string(256, 'a') + "\n", false, "",
         "Tamaño de datos demasiado grande.\n"},
        {"no line feed", "OK", false, "", "Timeout esperando datos.\n"},
        {"no answer", "", false, "", "Timeout esperando datos.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer fresh;
        std::ostringstream o, e;
        Serial s(fresh.Path(), e);
        Console local{clock, o, e};
        // The script answers whatever arrives. For the "no answer" case the string is empty and
        // Send writes nothing, which leaves the receive to run into its limit.
        fresh.Serve([&c](PtyPeer& p, const std::string&) { p.Send(c.sent); });
        ASSERT_TRUE(s.WriteData("VERSION"));
        Bytes got;
        EXPECT_EQ(ReceiveDataText(s, got, local), c.ok);
        if (c.ok) {
            EXPECT_EQ(AsString(got), c.answer);
        }
        EXPECT_EQ(e.str(), c.errText);
        EXPECT_EQ(c.ok, o.str().find("Tiempo de recepción: ") != std::string::npos);
    }
}

TEST_F(LinkportReceive, FlushDiscardsWhatWaits) {
    // Send writes straight to the master, so it works from the test's thread without Serve.
    peer.Send("stale answer\n" + PtyPeer::Frame(PtyPeer::Payload(300)));
    // Makes sure that bytes have arrived before the flush; on a line that is still empty the test
    // would prove nothing.
    ASSERT_TRUE(port.WaitReadable(1000));
    FlushInputBuffer(port, io);
    EXPECT_EQ(out.str(), "Input buffer flushed OK\n");
    std::uint8_t b;
    // A read of 0 bytes shows that nothing was left behind.
    EXPECT_EQ(port.ReadData(&b, 1), 0u);
}

TEST_F(LinkportReceive, QuietLineEndsTheWaitAfterTheQuietTime) {
    const auto start = clock.NowMs();
    EXPECT_TRUE(WaitUntilQuiet(port, io, 200, 2000));
    // The equality can be exact because a wait that runs out moves the virtual clock by just the
    // time asked for, however long it really took.
    EXPECT_EQ(clock.NowMs() - start, 200);
}

// A line that never falls quiet: the peer sends a byte before every wait, so the 200 ms
// quiet time can never pass, however the threads are scheduled.
TEST_F(LinkportReceive, BusyLineGivesUpAtTheLimit) {
    struct NoisyClock : VirtualClock {
        PtyPeer* peer = nullptr;
        // The byte is sent on the test's own thread right before the wait. A wait that finds input
        // still costs at least 1 ms of virtual time, so the 2000 ms limit is reached after a
        // finite number of rounds.
        bool WaitForInput(Serial& line, int ms) override {
            peer->Send("x");
            return VirtualClock::WaitForInput(line, ms);
        }
    } noisy;
    noisy.peer = &peer;
    Console noisyIo{noisy, out, err};
    const auto start = noisy.NowMs();
    EXPECT_FALSE(WaitUntilQuiet(port, noisyIo, 200, 2000));
    EXPECT_GE(noisy.NowMs() - start, 2000);
}

} // namespace
} // namespace nd::linkport::testing
