// nemacli acquire while the simulator misbehaves, one fault per run, on the serial and
// the HTTP side. Whatever the fault, every frame file is a whole picture, the run goes on
// or stops with a message that says why, nothing of the run is left running, and a
// station that finished is measured as without the fault.
#include "tests/acquisition/acquire_fixture.h"

#include <csignal>
#include <thread>

#include "imaging/jpeg_decode.h"

namespace {

using namespace acquiretest;

struct FaultCase {
    const char* name;
    bool network;                 // camera HTTP instead of the serial port
    std::vector<std::string> sim; // simulator options (the fault)
    bool vanish = false;          // the simulator is killed once frames come in
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
    return os << c.name;
}

class AcquireFaults : public AcquireE2E, public ::testing::WithParamInterface<FaultCase> {};

int FramesIn(const fs::path& img) {
    int frames = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(img, ec)) {
        frames += e.path().extension() == ".jpg";
    }
    return frames;
}

TEST_P(AcquireFaults, RunSurvivesTheFault) {
    const FaultCase& c = GetParam();
    StartSim(c.sim);
    auto run = Acquire({c.network ? "--address" : "--com", c.network ? http : "3", "--name",
                        "fault", "--stations", "1", "--lapse", "0.2", "--report"},
                       true);
    if (c.vanish) {
        // The instrument goes away (its pseudo-terminal with it) once some frames are in.
        auto framesSoFar = [&] {
            const auto folders = Acquisitions();
            return folders.empty() ? 0 : FramesIn(folders.front() / "img");
        };
        for (int i = 0; i < 600 && framesSoFar() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sim->signal(SIGKILL);
        sim->finish(10000);
        sim.reset();
    }
    const int status = run->finish(240000);
    const std::string output = run->output();
    SCOPED_TRACE(output);

    // The run ends on its own: normally, or with a message saying why it stopped or why
    // a station's report could not be made.
    ASSERT_TRUE(status == 0 || status == 1) << "status " << status;
    const auto folders = Acquisitions();
    ASSERT_LE(folders.size(), 1u);
    if (status == 0) {
        EXPECT_NE(output.find("Ended"), std::string::npos);
    } else {
        const bool runStopped = output.find("nemacli acquire: ") != std::string::npos;
        const bool reportFailed =
            !folders.empty() && output.find(folders.front().string() + ": ") != std::string::npos;
        EXPECT_TRUE(runStopped || reportFailed) << "no message";
    }
    EXPECT_EQ(ProcessesUsing(dir.str(), sim ? sim->pid() : -1), std::vector<std::string>{});
    if (folders.empty()) {
        return; // stopped before a station began
    }
    const fs::path acq = folders.front();

    // Every frame under a frame name is a whole picture, and no intermediate picture
    // is left.
    for (const auto& e : fs::directory_iterator(acq / "img")) {
        EXPECT_NE(e.path().extension(), ".pgm") << e.path();
        if (e.path().extension() != ".jpg") {
            continue;
        }
        auto bytes = nd::util::ReadFile(e.path());
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(nd::imaging::DecodeJpegGray(*bytes, 8)) << e.path() << " is cut";
    }

    // A station that ended normally has its report.
    if (status == 0) {
        EXPECT_GE(ReportParticles(acq), 0) << "no report";
    }
}

std::vector<FaultCase> Faults() {
    return {
        {"serial_silent", false, {"--fault", "no-answer:9"}},
        {"serial_error", false, {"--fault", "error:7"}},
        {"serial_stall_in_frame", false, {"--fault", "stall:6"}},
        {"serial_late_check_byte", false, {"--fault", "late-check:3"}},
        {"serial_bad_check_byte", false, {"--fault", "bad-check:4"}},
        {"serial_truncated_jpeg", false, {"--fault", "truncated:5"}},
        {"serial_flash", false, {"--fault", "flash:4"}},
        {"serial_port_vanishes", false, {}, true},
        {"http_error", true, {"--fault", "error:7"}},
        {"http_stall", true, {"--fault", "stall:6"}},
        {"http_flash", true, {"--fault", "flash:4"}},
        {"http_instrument_vanishes", true, {}, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Faults, AcquireFaults, ::testing::ValuesIn(Faults()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
