// The simulator's camera HTTP interface served in this process, so it runs wherever the
// simulator builds (under wine too, through the Windows socket library).
#include "faults.h"
#include "http_server.h"
#include "instrument.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <turbojpeg.h>

#include <string>

namespace {

struct Size {
    int width = 0, height = 0;
};

// The size of the JPEG frame /capture sends, or 0 x 0.
Size CaptureSize(httplib::Client& c) {
    auto r = c.Get("/capture");
    Size s;
    if (!r || r->status != 200) {
        return s;
    }
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(r->body.data()),
                            static_cast<unsigned long>(r->body.size()), &s.width, &s.height,
                            &subsampling, &colourspace) != 0) {
        s = {};
    }
    tjDestroy(tj);
    return s;
}

TEST(SimHttpInProcess, StatusControlCaptureAndTheErrorFault) {
    nd::sim::InstrumentOptions options;
    options.travelMsPerStation = 0;
    nd::sim::Instrument instrument(options);
    nd::sim::HttpServer server(instrument);
    const nd::util::Status started = server.start("127.0.0.1", 0);
    ASSERT_TRUE(started) << started.error();
    ASSERT_GT(server.port(), 0);
    httplib::Client c("127.0.0.1", server.port());

    auto status = c.Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_NE(status->body.find("\"framesize\":13"), std::string::npos) << status->body;
    Size s = CaptureSize(c);
    EXPECT_EQ(s.width, 1600);
    EXPECT_EQ(s.height, 1200);

    auto set = c.Get("/control?var=framesize&val=10");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    s = CaptureSize(c);
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    server.stop();

    // A second server with the "error" fault answers every request with status 500.
    nd::sim::FaultSet faults;
    const nd::util::Status added = faults.add("error");
    ASSERT_TRUE(added) << added.error();
    nd::sim::HttpServer failing(instrument, faults);
    const nd::util::Status failingStarted = failing.start("127.0.0.1", 0);
    ASSERT_TRUE(failingStarted) << failingStarted.error();
    httplib::Client f("127.0.0.1", failing.port());
    auto refused = f.Get("/status");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(refused->body, "ERROR");
    failing.stop();
}

} // namespace
