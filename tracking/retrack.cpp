#include "tracking/retrack.h"

#include <array>

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::tracking {

namespace {

util::Error Failed(const std::string& reason) {
    return util::MakeError(std::string(kRetrackError) + ": " + reason);
}

} // namespace

util::Expected<RetrackResult> RetrackAcquisition(const std::string& acquisitionFolder,
                                                 const FrameUsability& usability,
                                                 const RetrackOptions& options,
                                                 TrailCanvas* canvas) {
    const auto trails = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kTrailsFile));
    const std::string header = std::string(kTrailsHeader) + "\r\n";
    auto started = util::WriteFileAtomic(trails, header);
    if (!started) {
        return Failed(started.error());
    }

    auto file = ReadWormsFile(acquisitionFolder);
    if (!file) {
        return Failed(file.error());
    }

    // Blocks are matched to frames by their frame number: a frame taken out after the
    // detector ran keeps its block, and that block must not feed the next frame.
    std::array<const FrameBlock*, kLastRetrackFrame + 1> byFrame{};
    long previousFrame = -1;
    for (const auto& block : file->blocks) {
        if (block.frame < previousFrame) {
            return Failed(util::JoinPath(acquisitionFolder, kWormsFile) + ": frame " +
                          std::to_string(block.frame) + " follows frame " +
                          std::to_string(previousFrame) + " at offset " +
                          std::to_string(block.offset));
        }
        previousFrame = block.frame;
        if (block.frame <= kLastRetrackFrame) {
            auto& slot = byFrame[static_cast<std::size_t>(block.frame)];
            if (!slot) {
                slot = &block;
            }
        }
    }

    RetrackResult result;
    TrackTable table;
    std::string text = header;
    std::size_t records = 0;
    for (const auto& block : file->blocks) {
        records += block.records.size();
    }
    text.reserve(header.size() + 48 * records);
    std::vector<TrailRow> rows;
    long lastProcessed = -1;
    for (long frame = 0; frame <= kLastRetrackFrame; ++frame) {
        const FrameBlock* block = byFrame[static_cast<std::size_t>(frame)];
        if (!block || !usability.usable(frame)) {
            continue;
        }
        const auto detections = UsableDetections(*block);
        rows.clear();
        if (lastProcessed < 0) {
            StartTracks(table, detections, frame, rows);
        } else {
            PredictionFilter filter{options.predictionFilter,
                                    static_cast<int>(frame - lastProcessed)};
            const auto outcome =
                MatchFrame(table, detections, frame, options.maxTravel, filter, rows);
            if (canvas) {
                for (std::size_t k = 0; k < outcome.matched.size(); ++k) {
                    const Track& t = table.tracks[static_cast<std::size_t>(outcome.matched[k])];
                    const auto [x0, y0] = outcome.previousPositions[k];
                    canvas->line(x0, y0, t.LastX, t.LastY, TrackColour(outcome.matched[k]));
                }
            }
        }
        ShiftHistory(table, rows);
        AppendTrailRows(text, rows);
        result.rows += static_cast<long>(rows.size());
        ++result.framesProcessed;
        lastProcessed = frame;
    }

    auto written = util::WriteFileAtomic(trails, text);
    if (!written) {
        return Failed(written.error());
    }
    result.tracks = table.count();
    return result;
}

} // namespace nd::tracking
