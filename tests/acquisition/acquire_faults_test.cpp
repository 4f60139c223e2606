// nemacli acquire while the simulator misbehaves, one fault per run, on the serial and
// the HTTP side. Whatever the fault, every frame file is a whole picture, the run goes on
// or stops with a message that says why, nothing of the run is left running, and a
// station that finished is measured as without the fault.
#include "tests/acquisition/acquire_fixture.h"

#include <csignal>
#include <iostream>
#include <thread>

#include "imaging/jpeg_decode.h"

namespace {

using namespace acquiretest;

// What the run must do under the fault.
enum class Outcome {
    Ends,  // ends normally ("Ended"), its report like a fault-free run's
    Stops, // stops with a message naming the fault
};

struct FaultCase {
    const char* name;
    bool network;                 // camera HTTP instead of the serial port
    std::vector<std::string> sim; // simulator options (the fault)
    Outcome outcome;
    std::vector<std::string> message; // what the message of a stopped run says (in order)
    bool vanish = false;              // the simulator is killed once frames come in
    const char* lapse = "0.2";        // minutes
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
    return os << c.name;
}

// The first row of a report beside the acquisition folder, by column header.
std::map<std::string, std::string> ReportRow(const fs::path& acquisition) {
    std::map<std::string, std::string> row;
    for (const auto& e : fs::directory_iterator(acquisition.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(acquisition.filename().string() + "report", 0) != 0) {
            continue;
        }
        auto lines = nd::util::ReadLines(e.path());
        for (size_t i = 0; lines && i + 1 < lines->size(); ++i) {
            if (lines->at(i).rfind("Time;", 0) != 0) {
                continue;
            }
            std::stringstream head(lines->at(i)), values(lines->at(i + 1));
            std::string h, v;
            while (std::getline(head, h, ';') && std::getline(values, v, ';')) {
                row[h] = v;
            }
            return row;
        }
    }
    return row;
}

double Figure(const std::map<std::string, std::string>& row, const std::string& column) {
    const auto it = row.find(column);
    return it == row.end() ? std::nan("") : std::stod(it->second);
}

// The figures of a station's report that must not depend on a frame or two lost to a
// fault, and how far a run may stray from a fault-free run of the same station and seed.
// A fault costs frames (a cut, stalled or refused frame is not kept; a flash frame is
// kept but yields few detections), and a lost frame shortens or splits tracks; a
// fault-free run differs from run to run too (the frames come on the run's own clock, and
// over HTTP the plate moves on while a picture is fetched). Two fault-free runs of 13
// frames differed by one animal of twenty, 0.002 mm/s and 0.05 in the motility score; runs
// that lost a frame or two by up to 2 animals, 0.005 mm/s and 0.13 in the score. The bounds leave
// room for that and still catch a report that lost its tracks (speed 0.000, score 1.00) or half of
// them. The faults below strike once or twice per recording: a track counts only after ten steps,
// so a 13-frame station that loses four frames has no track left to measure.
struct Tolerance {
    const char* column;
    double absolute;
};
const Tolerance kTolerances[] = {
    {"#Particles", 3},             // 15 % of the twenty animals on station 1
    {"Average_speed[mm/s]", 0.02}, // a fifth of their crawling speed
    {"Motility_Score", 0.2},
};

// One line per fault for the closing table: what the run did.
void Tell(const FaultCase& c, int status, int frames, const std::string& result) {
    std::cout << "fault-table | " << c.name << " | " << (c.network ? "HTTP" : "serial") << " "
              << (c.sim.empty() ? std::string("vanishes") : c.sim.back()) << " | status " << status
              << " | " << frames << " frames | " << result << std::endl;
}

std::string Figures(const std::map<std::string, std::string>& row) {
    std::string out;
    for (const auto& t : kTolerances) {
        const auto it = row.find(t.column);
        out += std::string(t.column) + " " + (it == row.end() ? "-" : it->second) + "; ";
    }
    return out;
}

class AcquireFaults : public AcquireE2E, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AcquireFaults, RunSurvivesTheFault) {
    const FaultCase& c = GetParam();
    const bool compare = c.outcome == Outcome::Ends;
    // The same station and seed without the fault, recorded at the same time in an
    // installation of its own.
    AcquireInstall clean;
    if (compare) {
        clean.Prepare();
        clean.StartSim();
    }
    StartSim(c.sim);
    if (c.vanish && !c.network) {
        // linkport reaches COM3 through the simulator's link rather than its terminal's
        // number: the kernel hands a freed number to the next terminal opened on the
        // machine (another test's simulator), which would answer in the vanished one's
        // place. The link is removed with the simulator, as a pulled adapter's port.
        std::ofstream(dir / "comports.dat", std::ios::binary)
            << "COM3=" << (dir / "tty").string() << "\r\n";
    }
    const std::vector<std::string> args{"--name",  "fault", "--stations", "1",
                                        "--lapse", c.lapse, "--report"};
    auto connect = [&](const AcquireInstall& i) {
        std::vector<std::string> a{c.network ? "--address" : "--com", c.network ? i.http : "3"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    };
    auto run = Acquire(connect(*this), true);
    auto cleanRun = compare ? clean.Acquire(connect(clean), true) : nullptr;
    if (c.vanish) {
        // The instrument goes away (its pseudo-terminal with it) once some frames are in.
        auto framesSoFar = [&] {
            const auto folders = Acquisitions();
            return folders.empty() ? 0 : FramesIn(folders.front() / "img");
        };
        for (int i = 0; i < 600 && framesSoFar() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The link goes first, as a pulled adapter's device does: otherwise the terminal
        // number it names may be handed to another test's simulator, which would then
        // answer the run's closing check in the vanished one's place.
        std::error_code ignored;
        fs::remove(dir / "tty", ignored);
        sim->signal(SIGKILL);
        sim->finish(10000);
        sim.reset();
    }
    const int status = run->finish(240000);
    const std::string output = run->output();
    // The installation's log says which exchange went wrong when the outcome is not the
    // expected one.
    SCOPED_TRACE(output + "nemadesk.log:\n" + dir.read("nemadesk.log"));
    const auto folders = Acquisitions();
    const int frames = folders.empty() ? 0 : FramesIn(folders.front() / "img");

    // The run ends on its own, as the table says: normally, or with a message naming the
    // fault (and where the instrument was expected).
    ASSERT_TRUE(status == 0 || status == 1) << "status " << status;
    ASSERT_LE(folders.size(), 1u);
    EXPECT_EQ(ProcessesUsing(dir.str(), sim ? sim->pid() : -1), std::vector<std::string>{});
    if (c.outcome == Outcome::Stops) {
        EXPECT_EQ(status, 1);
        size_t at = 0;
        for (const auto& words : c.message) {
            at = output.find(words, at);
            EXPECT_NE(at, std::string::npos) << "the message does not say \"" << words << "\"";
            if (at == std::string::npos) {
                break;
            }
        }
        const auto line = output.find("nemacli acquire: ");
        Tell(c, status, frames,
             "stopped: " + (line == std::string::npos
                                ? std::string("(no message)")
                                : output.substr(line, output.find('\n', line) - line)));
    }

    if (!folders.empty()) {
        // Every frame under a frame name is a whole picture, and no intermediate picture
        // is left.
        const fs::path acq = folders.front();
        for (const auto& e : fs::directory_iterator(acq / "img")) {
            EXPECT_NE(e.path().extension(), ".pgm") << e.path();
            if (e.path().extension() != ".jpg") {
                continue;
            }
            auto bytes = nd::util::ReadFile(e.path());
            ASSERT_TRUE(bytes);
            EXPECT_TRUE(nd::imaging::DecodeJpegGray(*bytes, 8)) << e.path() << " is cut";
        }
    }
    if (!compare) {
        return;
    }

    // A station that ended normally is measured as without the fault.
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("Ended"), std::string::npos);
    ASSERT_EQ(cleanRun->finish(240000), 0) << cleanRun->output();
    const auto cleanFolders = clean.Acquisitions();
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(cleanFolders.size(), 1u);
    const auto row = ReportRow(folders.front());
    const auto expected = ReportRow(cleanFolders.front());
    ASSERT_FALSE(row.empty()) << "no report";
    ASSERT_FALSE(expected.empty()) << "no report of the fault-free run";
    for (const auto& t : kTolerances) {
        EXPECT_NEAR(Figure(row, t.column), Figure(expected, t.column), t.absolute) << t.column;
    }
    Tell(c, status, frames,
         "ended: " + Figures(row) + " fault-free: " + Figures(expected) + " (" +
             std::to_string(FramesIn(cleanFolders.front() / "img")) + " frames)");
}

// A one-station run sends 30 serial commands: 12 before the first TRANSMIT (the 3rd is a
// PREVIEW), then one per frame; the binary-frame faults count the PREVIEW and the 13
// frames. Over HTTP it makes 17 requests before the first /capture of the recording, then
// one per frame. "@S" lets the first S pass, so that a fault strikes during the recording
// instead of at the first status check.
std::vector<FaultCase> Faults() {
    const auto ends = Outcome::Ends;
    const auto stops = Outcome::Stops;
    const std::vector<std::string> serialDead{"the instrument does not answer at COM3"};
    const std::vector<std::string> httpDead{"the instrument does not answer at 127.0.0.1:"};
    const std::vector<std::string> serialGone{"the instrument stopped answering at COM3",
                                              "station 1: "};
    const std::vector<std::string> httpGone{"the instrument stopped answering at 127.0.0.1:",
                                            "station 1: "};
    return {
        {"serial_silent", false, {"--fault", "no-answer:9"}, stops, serialDead},
        {"serial_silent_recording", false, {"--fault", "no-answer:1@16"}, stops, serialGone},
        {"serial_error", false, {"--fault", "error:7"}, ends, {}},
        // A stall costs the stalled frame and the next one: at 13 frames that leaves no
        // track of ten steps to measure, so this station records 19. The second stall
        // (the 48th command) comes after the run's last status check.
        {"serial_stall_in_frame", false, {"--fault", "stall:24"}, ends, {}, false, "0.3"},
        {"serial_late_check_byte", false, {"--fault", "late-check:8"}, ends, {}},
        {"serial_bad_check_byte", false, {"--fault", "bad-check:8"}, ends, {}},
        {"serial_truncated_jpeg", false, {"--fault", "truncated:8"}, ends, {}},
        {"serial_flash", false, {"--fault", "flash:4"}, ends, {}},
        {"serial_port_vanishes", false, {}, stops, serialGone, true},
        {"http_error", true, {"--fault", "error:7"}, stops, httpDead},
        {"http_error_recording", true, {"--fault", "error:1@20"}, stops, httpGone},
        {"http_stall", true, {"--fault", "stall:6"}, stops, httpDead},
        {"http_stall_recording", true, {"--fault", "stall:20"}, ends, {}},
        {"http_flash", true, {"--fault", "flash:4"}, ends, {}},
        {"http_instrument_vanishes", true, {}, stops, httpGone, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Faults, AcquireFaults, ::testing::ValuesIn(Faults()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
