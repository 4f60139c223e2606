// ruvari8-sim: the instrument simulator.
#include "faults.h"
#include "geometry.h"
#include "plate_spec.h"
#include "recorder.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "Usage:\n"
    "  ruvari8-sim serve --serial-link PATH [--com N --install DIR] [--http HOST:PORT]\n"
    "                    [--seed S] [--plates FILE] [--travel-ms MS] [--size WxH]\n"
    "                    [--pace BYTES_PER_S] [--fault NAME[:K]]... [--truth FILE]\n"
    "  ruvari8-sim record --out ACQ --frames F [--station N] [--size 1600x1200|1024x768]\n"
    "                    [--seed S] [--plates FILE] [--light LEVEL] [--blue]\n"
    "                    [--truth FILE] [--fault NAME[:K]]...\n"
    "Faults: no-answer, error, bad-check, late-check, truncated, stall, drop-frames, flash\n";

int usageError(const std::string& message) {
    std::cerr << "ruvari8-sim: " << message << "\n" << kUsage;
    return 2;
}

template <typename T> bool toNumber(const std::string& s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

int runRecord(const std::vector<std::string>& args) {
    nd::sim::RecordOptions o;
    std::string platesPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--blue") {
            o.blue = true;
            continue;
        }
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
        else if (a == "--plates")
            platesPath = v;
        else if (a == "--fault") {
            std::string error;
            if (!o.faults.add(v, error))
                return usageError(error);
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
    std::string error;
    if (!platesPath.empty() && !nd::sim::loadPlateFile(platesPath, o.plates, error)) {
        std::cerr << "ruvari8-sim: " << error << "\n";
        return 1;
    }
    if (!nd::sim::recordFrames(o, error)) {
        std::cerr << "ruvari8-sim: " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("missing command (serve or record)");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "record")
        return runRecord(args);
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    return usageError("unknown command \"" + command + "\"");
}
