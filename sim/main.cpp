// ruvari8-sim: the instrument simulator.
#include "faults.h"
#include "geometry.h"
#include "http_server.h"
#include "instrument.h"
#include "plate_config.h"
#include "recorder.h"
#include "serial_server.h"
#include "util/program_args.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Goes to standard error after a wrong command line and to standard output for --help. The options
// are parsed separately in runRecord and runServe, so a new one has to be added there and here.
const char* kUsage =
    "Usage:\n"
    "  ruvari8-sim serve --serial-link PATH [--com N --install DIR] [--http HOST:PORT]\n"
    "                    [--seed S] [--plates FILE] [--travel-ms MS] [--size WxH]\n"
    "                    [--pace BYTES_PER_S] [--fault NAME[:K][@S]]... [--truth FILE]\n"
    "                    [--spot-truth FILE] [--verbose]\n"
    "  ruvari8-sim record --out ACQ --frames F [--station N] [--size 1600x1200|1024x768]\n"
    "                    [--seed S] [--plates FILE] [--light LEVEL] [--blue]\n"
    "                    [--truth FILE] [--spot-truth FILE] [--fault NAME[:K][@S]]...\n"
    "Faults: no-answer, error, bad-check, late-check, truncated, stall, drop-frames, flash;\n"
    "each hits every K-th event after the first S\n";

// Returns status 2, which lets a script tell a wrong command line from the status 1 that failed
// gives.
int usageError(const std::string& message) {
    std::cerr << "ruvari8-sim: " << message << "\n" << kUsage;
    return 2;
}

// A file, port or pseudo-terminal the simulator could not use ends it with status 1.
int failed(const nd::util::Status& status) {
    std::cerr << "ruvari8-sim: " << status.error() << "\n";
    return 1;
}

// The whole text must be the number: "12x" stops before the end and an empty text is an error in
// from_chars. When it returns false, out may already hold a new value, so callers give up at once.
template <typename T> bool toNumber(const std::string& s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Checks the command line completely before it touches a file, then leaves the work to
// recordFrames. A repeated option overwrites the earlier value, except --fault, which adds to the
// set.
int runRecord(const std::vector<std::string>& args) {
    nd::sim::RecordOptions o;
    std::string platesPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the value, so the loop does not take it for the next option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // Handled before a value is fetched, because it has none and would otherwise swallow the
        // next option.
        if (a == "--blue") {
            o.blue = true;
            continue;
        }
        // The value is fetched before the name is checked. An unknown option in last place is
        // therefore reported as needing a value, and as unknown when something follows it.
        if (!value(v))
            return usageError(a == "--out" || a.rfind("--", 0) == 0
                                  ? a + " needs a value"
                                  : "unexpected argument \"" + a + "\"");
        if (a == "--out")
            o.outDir = v;
        else if (a == "--frames") {
            if (!toNumber(v, o.frames) || o.frames < 1)
                return usageError("--frames must be a whole number of 1 or more, not \"" + v +
                                  "\"");
        } else if (a == "--station") {
            if (!toNumber(v, o.station) || o.station < 1 || o.station > 8)
                return usageError("--station must be 1..8, not \"" + v + "\"");
        } else if (a == "--size") {
            if (!nd::sim::parseFrameSize(v, o.width, o.height))
                return usageError("--size must be 1600x1200 or 1024x768, not \"" + v + "\"");
        } else if (a == "--seed") {
            if (!toNumber(v, o.seed))
                return usageError("--seed must be a whole number, not \"" + v + "\"");
        } else if (a == "--light") {
            if (!toNumber(v, o.lightLevel) || o.lightLevel < 0 || o.lightLevel > 16)
                return usageError("--light must be a number 0..16, not \"" + v + "\"");
        } else if (a == "--truth")
            o.truthPath = v;
        else if (a == "--spot-truth")
            o.spotTruthPath = v;
        else if (a == "--plates")
            platesPath = v;
        else if (a == "--fault") {
            if (auto added = o.faults.add(v); !added)
                return usageError(added.error());
            // Checked after each addition, so the message names the fault just given. The list
            // must hold the faults that recording cannot act on.
            for (auto f :
                 {nd::sim::Fault::NoAnswer, nd::sim::Fault::Error, nd::sim::Fault::BadCheck,
                  nd::sim::Fault::LateCheck, nd::sim::Fault::Truncated, nd::sim::Fault::Stall})
                if (o.faults.enabled(f))
                    return usageError(
                        std::string("fault \"") + nd::sim::FaultSet::name(f) +
                        "\" belongs to the serial link; record takes drop-frames and flash");
        } else
            return usageError("unknown option \"" + a + "\"");
    }
    if (o.outDir.empty())
        return usageError("record needs --out ACQ");
    if (o.frames < 1)
        return usageError("record needs --frames F");
    // Loaded after the loop, so a mistake in a later option is reported before the file is read.
    if (!platesPath.empty()) {
        if (auto loaded = nd::sim::loadPlateFile(platesPath, o.plates); !loaded)
            return failed(loaded);
    }
    if (auto recorded = nd::sim::recordFrames(o); !recorded)
        return failed(recorded);
    return 0;
}

// Set by the signal handler and polled by the serving loops; it is atomic because a signal can
// arrive at any moment, on any thread.
std::atomic<bool> gStop{false};

// Only stores the flag, since little else is allowed inside a signal handler. The actual shutdown
// happens in runServe.
extern "C" void onSignal(int) {
    gStop.store(true);
}

// Parses and cross-checks the options, opens the truth files, then starts the HTTP server in a
// thread of its own and keeps the calling thread for the serial link or, without one, for waiting.
// The order matters: the files are open before a client can ask for a picture.
int runServe(const std::vector<std::string>& args) {
    nd::sim::InstrumentOptions io;
    nd::sim::SerialOptions so;
    nd::sim::FaultSet faults;
    std::string http, platesPath;
    bool verbose = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--verbose") {
            verbose = true;
            continue;
        }
        // Every option left at this point takes a value, --verbose having been dealt with above.
        if (i + 1 >= args.size())
            return usageError(a.rfind("--", 0) == 0 ? a + " needs a value"
                                                    : "unexpected argument \"" + a + "\"");
        const std::string v = args[++i];
        if (a == "--serial-link")
            so.linkPath = v;
        else if (a == "--com") {
            if (!toNumber(v, so.com) || so.com < 1 || so.com > 255)
                return usageError("--com must be a port number 1..255, not \"" + v + "\"");
        } else if (a == "--install")
            so.installDir = v;
        else if (a == "--http")
            http = v;
        else if (a == "--seed") {
            if (!toNumber(v, io.seed))
                return usageError("--seed must be a whole number, not \"" + v + "\"");
        } else if (a == "--plates")
            platesPath = v;
        else if (a == "--travel-ms") {
            if (!toNumber(v, io.travelMsPerStation) || io.travelMsPerStation < 0)
                return usageError("--travel-ms must be a whole number of 0 or more, not \"" + v +
                                  "\"");
        } else if (a == "--size") {
            if (!nd::sim::parseFrameSize(v, io.width, io.height))
                return usageError("--size must be 1600x1200 or 1024x768, not \"" + v + "\"");
        } else if (a == "--pace") {
            if (!toNumber(v, so.paceBytesPerSecond) || so.paceBytesPerSecond < 0)
                return usageError("--pace must be bytes per second (0: unpaced), not \"" + v +
                                  "\"");
        } else if (a == "--truth")
            io.truthPath = v;
        else if (a == "--spot-truth")
            io.spotTruthPath = v;
        else if (a == "--fault") {
            if (auto added = faults.add(v); !added)
                return usageError(added.error());
        } else
            return usageError("unknown option \"" + a + "\"");
    }
    if (so.linkPath.empty() && http.empty())
        return usageError("serve needs --serial-link PATH or --http HOST:PORT");
    // Refuses one without the other: --com 5 alone makes the left side true and the right side
    // false, which differ.
    if ((so.com > 0) != !so.installDir.empty())
        return usageError("--com and --install go together");
    if (so.com > 0 && so.linkPath.empty())
        return usageError("--com needs --serial-link");
    std::string host;
    int port = 0;
    // The parser runs only when --http was given, as it would refuse an empty text. It also fills
    // host and port for the start below.
    if (!http.empty() && !nd::sim::parseHostPort(http, host, port))
        return usageError("--http must be HOST:PORT, not \"" + http + "\"");
    if (!platesPath.empty()) {
        if (auto loaded = nd::sim::loadPlateFile(platesPath, io.plates); !loaded)
            return failed(loaded);
    }
    // The instrument and the HTTP server each take the set by value, so hits counted in one do not
    // advance the other.
    io.faults = faults;
    nd::sim::Instrument instrument(io);
    if (auto opened = instrument.openTruth(); !opened)
        return failed(opened);
    // Installed before the servers start, so a signal during start-up already leads to an orderly
    // end.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // Declared after instrument and thus destroyed before it. On an early return the destructor
    // stops the server and joins its thread while the instrument it refers to still exists.
    std::unique_ptr<nd::sim::HttpServer> httpServer;
    if (!http.empty()) {
        httpServer = std::make_unique<nd::sim::HttpServer>(instrument, faults);
        // Has to be set before start, which installs the request hook only if a callback is
        // present.
        if (verbose)
            httpServer->onRequest = [](const std::string& t) {
                std::cerr << "< GET " << t << std::endl;
            };
        if (auto started = httpServer->start(host, port); !started)
            return failed(started);
        // Prints the port really bound, which differs from the option for "localhost:0". endl
        // flushes, so a program reading this through a pipe gets the line at once.
        std::cout << "http " << host << ":" << httpServer->port() << std::endl;
    }
#ifdef ND_SIM_HAS_SERIAL
    std::unique_ptr<nd::sim::SerialServer> serial;
    if (!so.linkPath.empty()) {
        serial = std::make_unique<nd::sim::SerialServer>(instrument, faults, so);
        if (auto opened = serial->open(); !opened)
            return failed(opened);
        if (verbose)
            serial->onCommand = [](const std::string& c) { std::cerr << "< " << c << std::endl; };
        std::cout << "serial " << serial->devicePath() << " " << so.linkPath << std::endl;
        // Runs on this thread in place of the waiting loop: the else below belongs to this if and
        // takes the block after the #endif as its body.
        serial->run(gStop);
    } else
#else
    (void)verbose; // only the serial side reports commands
    // A serial link is refused here even if --http was given too.
    if (!so.linkPath.empty()) {
        std::cerr << "ruvari8-sim: the serial side needs pseudo-terminals, which this system "
                     "lacks; use --http\n";
        return 1;
    }
#endif
    {
        // The HTTP server answers on its own threads, so this one only has to notice a stop,
        // within about 50 ms.
        while (!gStop.load() && !instrument.shutdownRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Ends the request threads before the instrument goes out of scope. The destructor's second
    // stop finds no thread left to join.
    if (httpServer)
        httpServer->stop();
    return 0;
}

// Removes the command word, so the two run functions see options only.
int simMain(std::vector<std::string> args) {
    if (args.empty())
        return usageError("missing command (serve or record)");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "record")
        return runRecord(args);
    if (command == "serve")
        return runServe(args);
    // Help that was asked for is a success, unlike the same text after a mistake.
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    return usageError("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv) {
    return nd::util::RunProgram("ruvari8-sim", argc, argv, [](std::vector<std::string> args) {
        // The first element is the program's own name, which must go before simMain takes the
        // front as the command.
        args.erase(args.begin());
        return simMain(args);
    });
}
