/*
 * Sums microbeam activities and event grids into time bins and prints them as a full report or as
 * one joint row. ComputeMicroBins fills a MicroBins, the text functions only read it, and
 * WriteMicrobeamReport picks between them by output mode. Activities move through the bins by the
 * time at the start of a table line, grids by the block number in a picture name. LastBin comes
 * from the activity table alone and decides how many bins the report prints, grids included.
 */
#include "analysis/microbeam_report.h"

#include <cmath>
#include <filesystem>

#include "analysis/microbeam_table.h"
#include "analysis/report_text.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::analysis {

namespace fs = std::filesystem;

namespace {

// beamgrid names the block picture relative to the acquisition folder; accept either
// path separator so files made on any system read alike.
bool BlockNumber(const std::string& line, double& number) {
    for (const char* marker : {"Block[micro\\m", "Block[micro/m"}) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        const size_t from = at + std::char_traits<char>::length(marker);
        const size_t bmp = line.find(".bmp", from);
        // The number lies between the marker and ".bmp"; a marker without a later ".bmp" does not
        // count as a match.
        if (bmp == std::string::npos) {
            continue;
        }
        number = util::LeadingNumber(std::string_view(line).substr(from, bmp - from));
        return true;
    }
    return false;
}

} // namespace

util::Status ComputeMicroBins(const AnalysisSettings& s, bool withGrids, MicroBins& bins) {
    // A reused object must not carry sums over from an earlier acquisition.
    bins = MicroBins{};
    const int bin = std::max(1, s.BinMinutes);
    const fs::path resmicro =
        util::PathFromUtf8(util::JoinPath(s.AcquisitionPath, kMicrobeamTableFile));
    std::error_code ec;
    // With an error code, exists returns false instead of throwing, so a table that cannot be
    // probed reads as missing.
    if (fs::exists(resmicro, ec)) {
        auto blocks = ReadMicrobeamTable(s.AcquisitionPath);
        if (!blocks.ok()) {
            return util::MakeError(FailureKind::FileError, blocks.error());
        }
        int j = 0;
        long long limit = static_cast<long long>(bin) * 60;
        for (const MicrobeamBlock& block : *blocks) {
            const std::string& line = block.text;
            const size_t semi = line.find(';');
            const double t =
                util::RoundHalfEven(util::LeadingNumber(std::string_view(line).substr(0, semi)));
            // limit is the first second after bin j. With 5-minute bins it starts at 300: a line
            // at 299 stays in bin 0, one at 300 opens bin 1 and moves limit to 600. A single line
            // moves on by one bin at most.
            if (t >= static_cast<double>(limit)) {
                // Checked before the step, so j never passes 99, the last index of Activity.
                if (j + 1 >= kMaxMicroBins) {
                    return util::MakeError(FailureKind::MalformedInput,
                                           util::PathToUtf8(resmicro) + ": line " +
                                               std::to_string(block.lineNumber) +
                                               ": more than 100 bins");
                }
                ++j;
                limit += static_cast<long long>(bin) * 60;
            }
            bins.Activity[static_cast<size_t>(j)] += block.activity;
        }
        bins.LastBin = j;
    }
    if (!withGrids) {
        return {};
    }
    const fs::path microact = util::PathFromUtf8(util::JoinPath(s.AcquisitionPath, "microact.txt"));
    if (!fs::exists(microact, ec)) {
        return {};
    }
    auto lines = util::ReadLines(microact);
    if (!lines.ok()) {
        return util::MakeError(FailureKind::FileError, lines.error());
    }
    // k counts the bins from 1, so k * bin is the minute at which the current bin ends and k - 1
    // is its grid index.
    long long k = 1;
    int r = 0;
    double minute = 0;
    for (const std::string& line : *lines) {
        if (line.find("Block") != std::string::npos) {
            double n = 0;
            if (BlockNumber(line, n)) {
                // Blocks last ten seconds and count from 1: block 31 starts at (310 - 10) / 60 = 5
                // minutes, which ends the first 5-minute bin. A heading without a number keeps the
                // previous minute.
                minute = std::floor((10 * n - 10) / 60);
            }
            if (minute >= static_cast<double>(k * bin)) {
                ++k;
            }
            // Each heading starts a new 40-line grid, added cell by cell onto the grid of its bin.
            r = 0;
            continue;
        }
        if (r >= kGridSize) {
            continue;
        }
        if (k - 1 < kGridBins) {
            auto& grid = bins.Events[static_cast<size_t>(k - 1)];
            size_t pos = 0;
            // A line with fewer pieces leaves the rest of its cells unchanged. Two blanks in a row
            // enclose an empty piece, which still takes up a column.
            for (int c = 0; c < kGridSize && pos <= line.size(); ++c) {
                size_t blank = line.find(' ', pos);
                if (blank == std::string::npos) {
                    blank = line.size();
                }
                grid[static_cast<size_t>(r * kGridSize + c)] +=
                    util::LeadingNumber(std::string_view(line).substr(pos, blank - pos));
                pos = blank + 1;
            }
        }
        ++r;
    }
    return {};
}

std::string MicrobeamReportText(const AnalysisSettings& s, const MicroBins& bins,
                                const util::LocalDateTime& now) {
    const char dec = util::SystemDecimalSeparator();
    const std::string& sp = s.Spacer;
    util::LineWriter w;
    w.line(Quoted("Report File [Microbeam Mode]"));
    w.line(Quoted(util::FormatSlashDateTime(now)));
    w.line(Quoted(s.AcquisitionPath));
    w.line(Quoted("Analysis area[mm]") + sp + util::FormatFixed(s.PlateSizeMm, 1, dec));
    w.line();
    w.line("Time[m]" + sp + "Activity_Value");
    for (int j = 0; j <= bins.LastBin; ++j) {
        // The label is the minute at which the bin ends, so bin 0 of a 5-minute report reads 5.
        w.line(std::to_string((static_cast<long long>(j) + 1) * s.BinMinutes) + sp +
               util::FormatFixed(bins.Activity[static_cast<size_t>(j)], 0, dec));
    }
    w.line();
    w.line();
    w.line("Activity Events(XY_Array[40x40])");
    // Bins past the sixth have no grid of their own and print these zeros, which keeps the layout
    // the same for each block.
    static const std::array<double, kGridSize * kGridSize> kZeros{};
    for (int j = 0; j <= bins.LastBin; ++j) {
        w.line("Block" + sp + std::to_string((static_cast<long long>(j) + 1) * s.BinMinutes) + "m");
        const auto& grid = j < kGridBins ? bins.Events[static_cast<size_t>(j)] : kZeros;
        for (int row = 0; row < kGridSize; ++row) {
            std::string line;
            for (int c = 0; c < kGridSize; ++c) {
                if (c > 0) {
                    line += sp;
                }
                line += util::FormatShortest(grid[static_cast<size_t>(row * kGridSize + c)], dec);
            }
            w.line(line);
        }
    }
    return w.text();
}

std::string MicrobeamJointRow(const AnalysisSettings& s, const MicroBins& bins) {
    const std::string& sp = s.Spacer;
    // Just the first bin enters the row. Activity is sized in advance, so index 0 exists even when
    // no table was read.
    return Quoted(AcquisitionNameOf(s.AcquisitionPath)) + sp +
           Quoted(AcquisitionDateOf(s.AcquisitionPath)) + sp +
           Quoted(AcquisitionTimeOf(s.AcquisitionPath)) + sp +
           util::FormatFixed(bins.Activity[0], 0, util::SystemDecimalSeparator());
}

util::Status WriteMicrobeamReport(const AnalysisSettings& s, const util::LocalDateTime& now,
                                  std::string* writtenPath) {
    // Cleared first, so a caller sees an empty path after a failure.
    if (writtenPath != nullptr) {
        writtenPath->clear();
    }
    MicroBins bins;
    util::Status o = ComputeMicroBins(s, s.OutputMode == 0, bins);
    if (!o.ok()) {
        return o;
    }
    std::string path;
    util::Status st;
    if (s.OutputMode == 0) {
        const std::string base = util::JoinPath(s.AcquisitionPath, s.ReportName);
        std::error_code ec;
        // Only the plain name is probed; the "b" name is used whether or not it is taken.
        path = fs::exists(util::PathFromUtf8(base + ".csv"), ec) ? base + "b.csv" : base + ".csv";
        st = util::WriteFileAtomic(util::PathFromUtf8(path), MicrobeamReportText(s, bins, now));
    } else if (s.OutputMode == 1 || s.OutputMode == 2) {
        path = util::JoinPath(s.ProgramPath, s.ReportName + ".csv");
        st = util::AppendBlock(util::PathFromUtf8(path), MicrobeamJointRow(s, bins) + "\r\n");
    } else {
        // Other modes write nothing and still count as success, with writtenPath left empty.
        return {};
    }
    if (!st.ok()) {
        return util::MakeError(FailureKind::FileError, st.error());
    }
    if (writtenPath != nullptr) {
        *writtenPath = path;
    }
    return {};
}

} // namespace nd::analysis
