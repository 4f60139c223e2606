/*
 * Reads the track file once and sorts its usable rows into time blocks and, inside a block, into
 * tracks, adding up the distance between consecutive positions as it goes. A second pass turns
 * these sums into one mean speed per block. Tracks do not carry over between blocks, so a step
 * across a block border counts in neither.
 */
#include "analysis/centroid_speed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

namespace {

struct Path {
    long long firstFrame = -1, lastFrame = -1;
    double lastX = 0, lastY = 0;
    double mm = 0;
    int seen = 0;
};

// The numbers at the start of the first five fields of a row; false for a row without them.
bool Fields(const std::string& row, long long (&v)[5]) {
    const char* p = row.c_str();
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        v[i] = std::strtoll(p, &end, 10);
        if (end == p)
            return false;
        p = std::strchr(end, ';');
        // The first four numbers need a separator after them; the fifth may end the row.
        if (i < 4 && p == nullptr)
            return false;
        if (p != nullptr)
            ++p;
    }
    return true;
}

} // namespace

util::Expected<std::vector<double>> CentroidSpeedPerBlock(const std::string& trackFile, int blocks,
                                                          int binMinutes, double pxPerMmX,
                                                          double pxPerMmY) {
    auto lines = util::ReadLines(util::PathFromUtf8(trackFile));
    if (!lines)
        return util::MakeError(lines.error());
    const long long bin = 60LL * std::max(1, binMinutes);
    std::vector<std::map<long long, Path>> paths(static_cast<std::size_t>(std::max(0, blocks)));
    for (std::size_t i = 1; i < lines->size(); ++i) {
        long long v[5];
        if (!Fields((*lines)[i], v) || v[4] != 0)
            continue;
        const long long frame = v[0];
        // With bin 300, frame 300 gives 299 / 300 = 0 and frame 301 gives block 1.
        const long long b = frame <= 0 ? 0 : (frame - 1) / bin;
        if (b >= blocks)
            continue;
        Path& p = paths[static_cast<std::size_t>(b)][v[1]];
        const double x = static_cast<double>(v[2]), y = static_cast<double>(v[3]);
        // Each axis is scaled to mm before the hypotenuse, as the two scales may differ. A row
        // whose frame is not later than the previous one adds no distance.
        if (p.seen > 0 && frame > p.lastFrame)
            p.mm += std::hypot((x - p.lastX) / pxPerMmX, (y - p.lastY) / pxPerMmY);
        if (p.seen == 0)
            p.firstFrame = frame;
        p.lastFrame = frame;
        p.lastX = x;
        p.lastY = y;
        ++p.seen;
    }
    std::vector<double> speeds;
    for (const auto& block : paths) {
        double sum = 0;
        int tracks = 0;
        for (const auto& [id, p] : block) {
            if (p.seen < kCentroidSpeedMinFrames || p.lastFrame <= p.firstFrame)
                continue;
            // A path of 2 mm between frames 1 and 101 gives 0.02 mm/s. Long and short tracks weigh
            // the same in the mean.
            sum += p.mm / static_cast<double>(p.lastFrame - p.firstFrame);
            ++tracks;
        }
        speeds.push_back(tracks > 0 ? sum / tracks : 0);
    }
    return speeds;
}

} // namespace nd::analysis
