// The simulator's serial timing on the real clock, which the tests leave alone (a test
// must not depend on the machine's speed): the pace of binary frames at the default rate
// (the real line's 1.5 Mbaud, about 150 kB/s) and how far the "late-check" fault holds
// the check byte back (50 ms). Run by hand: <build>/bench/sim_serial_timing. Exit 1 when
// a figure is off.
#include <cstdio>

#include "tests/sim/sim_line.h"

int main() {
    using namespace simtest;
    int status = 0;
    {
        Sim sim({});
        const auto t0 = nowMs();
        sim.line->send("PREVIEW");
        const auto preview = sim.line->frame();
        const auto ms = nowMs() - t0;
        const double rate = ms > 0 ? preview.length / 1000.0 / (ms / 1000.0) : 0;
        std::printf("PREVIEW: %u bytes in %lld ms, %.0f kB/s (the line: about 150 kB/s)\n",
                    preview.length, static_cast<long long>(ms), rate);
        if (!preview.complete() || rate > 150 * 1.25) {
            std::printf("  too fast or incomplete\n");
            status = 1;
        }
    }
    {
        Sim sim({"--pace", "0", "--fault", "late-check"});
        sim.line->send("PREVIEW");
        const auto f = sim.line->frame();
        std::printf("late-check: the check byte came %lld ms after the length (fault: 50 ms)\n",
                    static_cast<long long>(f.checkDelayMs));
        if (!f.complete() || f.checkDelayMs < 30) {
            std::printf("  too early or incomplete\n");
            status = 1;
        }
    }
    return status;
}
