// chronist against a small camera on 127.0.0.1: one frame per period, numbered by the
// second of the recording, gaps where a fetch fails, frames written whole.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "tests/imaging/jpeg_fixture.h"
#include "tests/tools/tool_runner.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

class Camera {
public:
    // Answers the requests in turn: 's' a whole JPEG, 'e' HTTP 500, 't' a JPEG cut short.
    explicit Camera(std::string script) : script_(std::move(script)) {
        jpeg_ = EncodeJpeg(TestPattern(64, 48));
        server_.Get("/capture", [this](const httplib::Request&, httplib::Response& res) {
            const size_t n = requests_++;
            const char what = n < script_.size() ? script_[n] : 's';
            if (what == 'e') {
                res.status = 500;
                return;
            }
            res.set_content(what == 't' ? jpeg_.substr(0, jpeg_.size() / 2) : jpeg_, "image/jpeg");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket listens from the bind on; connections queue until the loop runs.
    }
    ~Camera() {
        server_.stop();
        thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& jpeg() const { return jpeg_; }
    size_t requests() const { return requests_; }

private:
    std::string script_, jpeg_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<size_t> requests_{0};
};

void WriteRunData(const fs::path& acq, const std::string& address, const std::string& lapse) {
    ASSERT_TRUE(util::WriteLinesCrLf(acq / "rundata.dat",
                                     {address, acq.string(), "2026/12/15 03:00:00", lapse, "0"})
                    .ok());
}

TEST(Chronist, CapturesNumberedFramesAndLeavesGapsForFailedFetches) {
    Camera camera("sest"); // frame 0 ok, 1 error, 2 ok, 3 truncated, then ok
    TempFolder acq;
    // A lapse of 0.1 minute is 6 seconds: 7 frames, here at 50 ms each.
    WriteRunData(acq.path, camera.address(), "0.1");
    auto r = RunTool("chronist", {acq.path.string(), "-period", "50"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(camera.requests(), 7u);
    std::string tag = camera.address();
    std::replace(tag.begin(), tag.end(), '.', '_');
    std::replace(tag.begin(), tag.end(), ':', '_'); // the port's colon too
    const std::string exists = "+-+-+++";
    for (int n = 0; n < 8; ++n) {
        const auto frame = acq.path / "img" / ("c" + tag + "f" + std::to_string(n) + ".jpg");
        const bool expected = n < 7 && exists[static_cast<size_t>(n)] == '+';
        EXPECT_EQ(fs::exists(frame), expected) << frame;
        if (expected) {
            EXPECT_EQ(ReadAll(frame), camera.jpeg());
        }
    }
    EXPECT_NE(r.err.find("frame 1 not captured (HTTP 500)"), std::string::npos) << r.err;
    // Nothing but frames: no temporary files left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(acq.path / "img")) {
        ++files;
    }
    EXPECT_EQ(files, 5);
}

TEST(Chronist, RefusesAFolderWithoutRunData) {
    TempFolder acq;
    auto r = RunTool("chronist", {acq.path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rundata.dat"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(acq.path / "img"));
}

} // namespace
} // namespace nd::testing
