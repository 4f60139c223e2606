// The camera's HTTP interface on loopback, against a real ruvari8-sim process.
#include "sim_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace simtest;

namespace {

struct HttpSim {
    SimProcess process;
    int port = 0;
    explicit HttpSim(std::vector<std::string> extra)
        : process([&] {
              std::vector<std::string> a{"serve", "--http", "127.0.0.1:0"};
              a.insert(a.end(), extra.begin(), extra.end());
              return a;
          }()) {
        const std::string ready = process.readLine();
        if (ready.rfind("http 127.0.0.1:", 0) == 0)
            port = std::stoi(ready.substr(15));
    }
};

double captureMean(httplib::Client& c, int& width, int& height) {
    auto r = c.Get("/capture");
    if (!r || r->status != 200)
        return -1;
    Gray g;
    if (!decodeGray(std::vector<std::uint8_t>(r->body.begin(), r->body.end()), g))
        return -1;
    width = g.width;
    height = g.height;
    return g.mean();
}

} // namespace

TEST(SimHttp, StatusCaptureAndEveryControlVariable) {
    HttpSim sim({"--travel-ms", "200"});
    ASSERT_GT(sim.port, 0);
    httplib::Client c("127.0.0.1", sim.port);

    auto status = c.Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_NE(status->body.find("\"framesize\":13"), std::string::npos) << status->body;

    int w = 0, h = 0;
    const double usual = captureMean(c, w, h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1200);

    const struct {
        const char* var;
        const char* val;
    } settings[] = {{"aec_value", "1200"}, {"agc_gain", "0"}, {"quality", "6"},
                    {"lenc", "1"},         {"wpc", "1"},      {"autolamp", "0"}};
    for (const auto& s : settings) {
        auto r = c.Get(std::string("/control?var=") + s.var + "&val=" + s.val);
        ASSERT_TRUE(r) << s.var;
        EXPECT_EQ(r->status, 200) << s.var;
    }
    status = c.Get("/status");
    EXPECT_NE(status->body.find("\"quality\":6"), std::string::npos) << status->body;
    EXPECT_NE(status->body.find("\"lenc\":1"), std::string::npos) << status->body;

    EXPECT_EQ(c.Get("/control?var=framesize&val=10")->status, 200);
    captureMean(c, w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(c.Get("/control?var=framesize&val=13")->status, 200);

    EXPECT_EQ(c.Get("/control?var=lamp&val=60")->status, 200);
    EXPECT_GT(captureMean(c, w, h), usual + 10) << "a brighter lamp gives a brighter frame";
    EXPECT_EQ(c.Get("/control?var=lamp&val=0")->status, 200);
    EXPECT_LT(captureMean(c, w, h), 40) << "lamp off gives a dark frame";

    // The carousel: every station answer carries the position; it runs, then arrives.
    auto first = c.Get("/control?var=station&val=3");
    ASSERT_TRUE(first);
    // The move has just begun: the answer is where the carousel is on its way, which on a
    // busy machine may already be a little past station 1.
    ASSERT_EQ(first->body.rfind("{\"position\":\"", 0), 0u) << first->body;
    const int startPosition = std::atoi(first->body.c_str() + 13);
    EXPECT_GE(startPosition, 0) << first->body;
    EXPECT_LE(startPosition, 400) << first->body;
    std::string body;
    for (int i = 0; i < 100 && body != "{\"position\":\"400\"}"; ++i) {
        body = c.Get("/control?var=station&val=3")->body;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(body, "{\"position\":\"400\"}");
    EXPECT_EQ(c.Get("/control?var=station&val=O40")->body, "{\"position\":\"400\"}");
    EXPECT_EQ(c.Get("/control?var=station&val=D")->status, 200);
    EXPECT_EQ(c.Get("/control?var=station&val=Z")->status, 200);

    const struct {
        const char* query;
        int status;
    } bad[] = {{"/control?var=framesize&val=7", 400},
               {"/control?var=lamp&val=x", 400},
               {"/control?var=station&val=9", 400},
               {"/control?var=zoom&val=1", 404},
               {"/control?var=lamp", 400}};
    for (const auto& b : bad) {
        auto r = c.Get(b.query);
        ASSERT_TRUE(r) << b.query;
        EXPECT_EQ(r->status, b.status) << b.query;
        EXPECT_EQ(r->body.rfind("ERROR", 0), 0u) << b.query;
    }
}

TEST(SimHttp, ErrorAndFlashFaultsActOnRequests) {
    HttpSim sim({"--fault", "error:3", "--fault", "flash:2"});
    ASSERT_GT(sim.port, 0);
    httplib::Client c("127.0.0.1", sim.port);
    int w = 0, h = 0;
    const double first = captureMean(c, w, h);
    const double flash = captureMean(c, w, h);
    EXPECT_GT(flash, first * 1.4) << "the second capture is the flash frame";
    auto third = c.Get("/status");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 500);
    EXPECT_EQ(third->body, "ERROR");
    EXPECT_EQ(c.Get("/status")->status, 200);
}

namespace {

// A TCP connection to the simulator on loopback, closed with the object.
struct RawConnection {
    int fd = -1;
    explicit RawConnection(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawConnection() {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const std::string& text) const {
        return fd >= 0 && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(text.size());
    }
};

} // namespace

// Clients that connect and say nothing, and clients that send their request one header
// line at a time, each hold a connection; the status must still come at once. With a
// pool of 8 workers and 5 s read time-outs the 20 silent ones alone held a request back
// for 12 s.
TEST(SimHttp, SlowAndSilentClientsDoNotHoldUpOthers) {
    HttpSim sim({});
    ASSERT_GT(sim.port, 0);

    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<RawConnection>(sim.port));
        ASSERT_GE(silent.back()->fd, 0);
    }
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::vector<std::thread> trickle;
    // The trickling clients stop however the test ends.
    struct Stop {
        std::atomic<bool>& done;
        std::vector<std::thread>& threads;
        ~Stop() {
            done = true;
            for (auto& t : threads)
                t.join();
        }
    } stop{done, trickle};
    for (int i = 0; i < 8; ++i) {
        trickle.emplace_back([&, i] {
            RawConnection c(sim.port);
            c.send("GET /status HTTP/1.1\r\n");
            ++started;
            // A header line every 300 ms: each gap stays within the server's read
            // time-out, so only the number of workers keeps the others going.
            for (int line = 0; !done && line < 100; ++line) {
                c.send("X-Trickle-" + std::to_string(i) + ": " + std::to_string(line) + "\r\n");
                for (int wait = 0; wait < 30 && !done; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    while (started < 8)
        std::this_thread::yield();

    // Far less than the 12 s and 30 s the clients above once cost.
    httplib::Client c("127.0.0.1", sim.port);
    c.set_connection_timeout(3, 0);
    c.set_read_timeout(3, 0);
    for (int round = 0; round < 3; ++round) {
        auto status = c.Get("/status");
        ASSERT_TRUE(status) << "round " << round << ": " << httplib::to_string(status.error());
        EXPECT_EQ(status->status, 200);
    }

    // The silent connections are closed by the server once its read time-out passes.
    char byte = 0;
    timeval limit{10, 0};
    ::setsockopt(silent.front()->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(::recv(silent.front()->fd, &byte, 1, 0), 0) << "closed by the server";

}
