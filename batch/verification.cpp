/*
 * Measures the brightness of frames at five spots, judges the whole set against its own averages
 * and moves rejected frames aside. SpotPositions() places the spots, MeasureFrame() samples them
 * while the picture is being decoded, and JudgeFrames() needs the measures of all frames before it
 * can decide on one. Moving a frame takes two calls, CopyToMovedName() and then FinishMove().
 * PlateOutline() stands apart and computes the marks that show the region on screen.
 */
#include "batch/verification.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "imaging/jpeg_decode.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::batch {

namespace fs = std::filesystem;

namespace {

int Round(double v) {
    return static_cast<int>(util::RoundHalfEven(v));
}

// For one spot: the frame pixel each drawing-space point falls on, or -1 outside.
struct SpotSampling {
    std::vector<int> columns;  // per point column: frame column or -1
    int firstY = 0, lastY = 0; // drawing-space rows
    long long sum = 0;
    long long count = 0;
};

} // namespace

// The default region puts the first two spots at y = 165 and 1095, the third at (285, 625) and the
// last two at x = 410 and 360. Nothing is clamped here; MeasureFrame() drops points that fall
// outside.
std::array<Spot, 5> SpotPositions(const PlateRegion& r) {
    const double cx = (r.x1 + r.x2) / 2;
    const double cy = (r.y1 + r.y2) / 2;
    const double side = (r.x1 + r.x2) / 20 + r.x1;
    return {{{Round(cx), Round(r.y1 - 50)},
             {Round(cx), Round(r.y2 + 60)},
             {Round(r.x1 - 50), Round(cy)},
             {Round(side), Round((r.y1 + r.y2) / 4)},
             {Round(side - 50), Round((r.y1 + r.y2) * 3 / 4)}}};
}

util::Expected<SpotValues> MeasureFrame(std::string_view jpeg, const std::array<Spot, 5>& spots) {
    std::array<SpotSampling, 5> sampling;
    // Which spots cover a frame row, built once the size is known.
    std::vector<std::vector<int>> rowSpots;
    int lastRow = -1;
    // Maps the spots onto the frame's real size, so it has to run before any row is delivered. It
    // returns the last row a spot needs, or -1 when none touches the frame.
    auto started = [&](int w, int h) {
        rowSpots.assign(static_cast<size_t>(h), {});
        for (size_t s = 0; s < spots.size(); ++s) {
            auto& sp = sampling[s];
            sp.columns.clear();
            for (int x = spots[s].x - kSpotHalfSide; x <= spots[s].x + kSpotHalfSide; ++x) {
                // In a frame 800 wide, drawing column 1000 falls on frame column 500. The product
                // is formed in long long so that a wide frame cannot overflow it.
                sp.columns.push_back(
                    x >= 0 && x < kDrawWidth
                        ? static_cast<int>(static_cast<long long>(x) * w / kDrawWidth)
                        : -1);
            }
            sp.firstY = std::max(0, spots[s].y - kSpotHalfSide);
            sp.lastY = std::min(kDrawHeight - 1, spots[s].y + kSpotHalfSide);
            for (int y = sp.firstY; y <= sp.lastY; ++y) {
                const int row = static_cast<int>(static_cast<long long>(y) * h / kDrawHeight);
                // Several drawing rows can share one frame row: with 600 rows, drawing rows 100
                // and 101 both fall on row 50. The spot is then listed twice and the row counts
                // twice, as in a stretched picture.
                auto& list = rowSpots[static_cast<size_t>(row)];
                list.push_back(static_cast<int>(s)); // once per drawing row on this frame row
                lastRow = std::max(lastRow, row);
            }
        }
        return lastRow;
    };
    auto status = imaging::DecodeRgbRows(
        jpeg, started, [&](int y) { return !rowSpots[static_cast<size_t>(y)].empty(); },
        [&](int y, const unsigned char* rgb) {
            for (int s : rowSpots[static_cast<size_t>(y)]) {
                auto& sp = sampling[static_cast<size_t>(s)];
                for (int col : sp.columns) {
                    if (col < 0) {
                        continue;
                    }
                    // Three bytes per pixel, in the order red, green, blue.
                    const unsigned char* p = rgb + static_cast<size_t>(col) * 3;
                    sp.sum += Round(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
                    ++sp.count;
                }
            }
        });
    if (!status) {
        return util::MakeError(status.error());
    }
    SpotValues values{};
    for (size_t s = 0; s < spots.size(); ++s) {
        const auto& sp = sampling[s];
        // A spot wholly outside the drawing space has no points; it gets 0 instead of a division
        // by zero.
        values[s] =
            sp.count ? Round(static_cast<double>(sp.sum) / static_cast<double>(sp.count)) : 0;
    }
    return values;
}

util::Expected<SpotValues> MeasureFrameFile(const std::string& path,
                                            const std::array<Spot, 5>& spots) {
    const auto file = util::PathFromUtf8(path);
    auto data = util::ReadFile(file);
    if (!data) {
        return util::MakeError(data.error());
    }
    auto values = MeasureFrame(*data, spots);
    if (!values) {
        // MeasureFrame() sees only the bytes, so the file is added to its error here.
        return util::MakeError(util::DescribeFileError(file, values.error()));
    }
    return values;
}

// Works in two passes, because the averages must be complete before the first frame is judged. A
// rejected frame still counts in the averages if it was measured.
VerificationResult JudgeFrames(const std::vector<FrameMeasure>& measures,
                               const std::string& filePrefix) {
    VerificationResult out;
    std::array<double, 5> sums{};
    int measured = 0;
    for (const auto& m : measures) {
        if (m.kind == FrameMeasure::Kind::Measured) {
            for (size_t s = 0; s < 5; ++s) {
                sums[s] += m.values[s];
            }
            ++measured;
        }
    }
    for (size_t s = 0; s < 5; ++s) {
        out.averages[s] = measured ? sums[s] / measured : 0;
    }
    for (size_t n = 0; n < measures.size(); ++n) {
        const auto& m = measures[n];
        const bool unreadable = m.kind == FrameMeasure::Kind::Unreadable;
        // These frames get no line. The number written is the index n, so the later frames keep
        // their own numbers.
        if (!unreadable && (m.kind == FrameMeasure::Kind::Missing || m.values[0] < 1)) {
            continue;
        }
        bool good = !unreadable;
        for (size_t s = 0; s < 5 && good; ++s) {
            // An average of 150 allows a departure of 9: 145 passes, 160 does not. One spot beyond
            // its limit is enough to reject the frame.
            good = std::abs(m.values[s] - out.averages[s]) <= 0.06 * out.averages[s];
        }
        std::string line = filePrefix + std::to_string(n) + (good ? " 1 " : " 0 ");
        for (size_t s = 0; s < 5; ++s) {
            line += (s ? " " : "") + std::to_string(m.values[s]);
        }
        if (!good) {
            line += " *";
            out.errors.push_back(static_cast<int>(n));
        }
        out.lines.push_back(std::move(line));
    }
    return out;
}

std::string ErrorListText(const std::vector<int>& errors) {
    std::string list;
    for (int n : errors) {
        list += (list.empty() ? "" : " ") + std::to_string(n);
    }
    return "Reading Error [" + list + "]. RENAME?";
}

std::vector<std::string> CheckFileHeader(const std::string& folderText) {
    return {folderText, "File v1 v2 v3 v4"};
}

void CopyToMovedName(const FramePrefix& prefix, int n) {
    // FinishMove checks the copy before the original goes.
    (void)util::CopyFileOver(util::PathFromUtf8(FramePath(prefix, n)),
                             util::PathFromUtf8(MovedFramePath(prefix, n)));
}

std::string FinishMove(const FramePrefix& prefix, int n) {
    const auto original = util::PathFromUtf8(FramePath(prefix, n));
    const auto moved = util::PathFromUtf8(MovedFramePath(prefix, n));
    // Two codes are needed because a successful call clears its code: with a shared one, the
    // second size query could hide a failure of the first.
    std::error_code ec, sizeEc;
    // The original goes only when its copy is complete: a copy cut short (a full disk)
    // must not cost the frame.
    const bool whole = fs::is_regular_file(moved, ec) &&
                       fs::file_size(moved, ec) == fs::file_size(original, sizeEc) && !ec &&
                       !sizeEc;
    if (!whole) {
        return "error renaming File #" + std::to_string(n);
    }
    fs::remove(original, ec);
    return "OK Renaming file #" + std::to_string(n);
}

} // namespace nd::batch

namespace nd::batch {

std::vector<OutlineMark> PlateOutline(const PlateRegion& r) {
    std::vector<OutlineMark> marks;
    const int x1 = Round(r.x1), x2 = Round(r.x2), y1 = Round(r.y1), y2 = Round(r.y2);
    const int h = y2 - y1;
    const int w = x2 - x1;
    // A region without height has no outline, and the slope below divides by h.
    if (h < 1) {
        return marks;
    }
    const int cx = Round(x1 + w / 2.0);
    for (int i = 0; i <= h; ++i) {
        // Takes the half chord of a circle of diameter h and stretches it by w / h to get the
        // ellipse. With h = 100, w = 200 and i = 20, d is 30, k is 40 and u is 80, so the marks
        // end 80 columns either side of cx. In the first and last rows u is 0 and the two marks
        // meet at the centre.
        const double d = std::abs(h / 2.0 - i);
        const int k = Round(std::sqrt(std::abs((h / 2.0) * (h / 2.0) - d * d)));
        const int u = Round(static_cast<double>(w) / h * k);
        marks.push_back({y1 + i, cx - u, cx - u + 1});
        marks.push_back({y1 + i, cx + u - 1, cx + u});
    }
    return marks;
}

} // namespace nd::batch
