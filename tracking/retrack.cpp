/*
 * Rebuilds an acquisition's trail file from its stored detection blocks. ReadTrackedFrames reduces
 * the block file to one parsed block per usable frame, in ascending frame order, and
 * RetrackAcquisition feeds these to the tracker: StartTracks for the first, MatchFrame for the
 * rest, with ShiftHistory after each. The TrackTable carries the tracks from frame to frame, while
 * the rows are formatted into a pending file that is committed at the end. Errors of the retrack
 * leave through Failed, which puts the common prefix before the reason.
 */
#include "tracking/retrack.h"

#include <array>
#include <filesystem>
#include <fstream>

#include "util/paths.h"
#include "util/pending_file.h"
#include "util/text_file.h"

namespace nd::tracking {

namespace {

util::Error Failed(const std::string& reason) {
    return util::MakeError(std::string(kRetrackError) + ": " + reason);
}

} // namespace

util::Expected<std::vector<TrackedFrame>> ReadTrackedFrames(const std::string& acquisitionFolder,
                                                            const FrameUsability& usability) {
    const auto wormsPath = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kWormsFile));
    std::error_code ec;
    if (!std::filesystem::exists(wormsPath, ec)) {
        return util::MakeError(util::PathToUtf8(wormsPath) + ": file not found");
    }
    const auto data = util::ReadFile(wormsPath);
    if (!data) {
        return util::MakeError(data.error());
    }
    const std::string wormsName = util::PathToUtf8(wormsPath);
    auto file = ParseWormsFile(*data, wormsName, false);
    if (!file) {
        return util::MakeError(file.error());
    }

    // Blocks are matched to frames by their frame number: a frame taken out after the
    // detector ran keeps its block, and that block must not feed the next frame.
    std::array<const FrameBlock*, kLastRetrackFrame + 1> byFrame{};
    // Frame numbers may repeat but not step back: 3, 5, 5, 9 passes, while 3, 5, 4 stops with an
    // error. Blocks past the last retrack frame are still checked for order, though they are not
    // kept.
    long previousFrame = -1;
    for (const auto& block : file->blocks) {
        if (block.frame < previousFrame) {
            return util::MakeError(util::JoinPath(acquisitionFolder, kWormsFile) + ": frame " +
                                   std::to_string(block.frame) + " follows frame " +
                                   std::to_string(previousFrame) + " at offset " +
                                   std::to_string(block.offset));
        }
        previousFrame = block.frame;
        if (block.frame <= kLastRetrackFrame) {
            auto& slot = byFrame[static_cast<std::size_t>(block.frame)];
            // The first block of a repeated frame wins. The slot points into file->blocks, so that
            // vector must stay unchanged until the loop below has used the offsets.
            if (!slot) {
                slot = &block;
            }
        }
    }

    std::vector<TrackedFrame> frames;
    for (long frame = 0; frame <= kLastRetrackFrame; ++frame) {
        const FrameBlock* block = byFrame[static_cast<std::size_t>(frame)];
        // A skipped frame leaves no entry, so callers see gaps in the frame numbers and must work
        // out the elapsed frames themselves.
        if (!block || !usability.usable(frame)) {
            continue;
        }
        auto full = ParseFrameBlock(*data, block->offset, file->version, wormsName);
        if (!full || !*full) {
            return util::MakeError(full ? "block vanished" : full.error()); // checked above
        }
        frames.push_back(TrackedFrame{frame, UsableDetections(**full)});
    }
    return frames;
}

util::Expected<RetrackResult> RetrackAcquisition(const std::string& acquisitionFolder,
                                                 const FrameUsability& usability,
                                                 const RetrackOptions& options,
                                                 TrailCanvas* canvas) {
    const auto trails = util::PathFromUtf8(util::JoinPath(acquisitionFolder, kTrailsFile));
    const std::string header = std::string(kTrailsHeader) + "\r\n";
    // The new track file is written under a temporary name and replaces the old one only
    // once it is complete: a retrack that fails leaves the earlier tracks as they were.
    util::PendingFile out(trails);
    if (!out.opened()) {
        return Failed(util::DescribeFileError(trails, "cannot be written"));
    }

    auto frames = ReadTrackedFrames(acquisitionFolder, usability);
    if (!frames) {
        return Failed(frames.error());
    }

    RetrackResult result;
    TrackTable table;
    out.append(header);
    std::vector<TrailRow> rows;
    std::string text;
    long lastProcessed = -1;
    for (const auto& [frame, detections] : *frames) {
        rows.clear();
        // The first usable frame opens the table, even when its number is not 0.
        if (lastProcessed < 0) {
            StartTracks(table, detections, frame, rows);
        } else {
            // The gap counts frame numbers, not processed frames: frame 8 after frame 5 gives 3,
            // so the prediction reaches three steps ahead.
            PredictionFilter filter{options.predictionFilter,
                                    static_cast<int>(frame - lastProcessed)};
            const auto outcome =
                MatchFrame(table, detections, frame, options.maxTravel, filter, rows);
            if (canvas) {
                for (std::size_t k = 0; k < outcome.matched.size(); ++k) {
                    // MatchFrame has already moved the track, so LastX and LastY are the new end
                    // of the line; the old end comes from previousPositions, which runs parallel
                    // to matched.
                    const Track& t = table.tracks[static_cast<std::size_t>(outcome.matched[k])];
                    const auto [x0, y0] = outcome.previousPositions[k];
                    canvas->line(x0, y0, t.LastX, t.LastY, TrackColour(outcome.matched[k]));
                }
            }
        }
        // Must follow the match, since it takes positions from this frame's rows, and precede the
        // next frame, whose prediction reads the history.
        ShiftHistory(table, rows);
        text.clear();
        AppendTrailRows(text, rows);
        out.append(text);
        result.rows += static_cast<long>(rows.size());
        ++result.framesProcessed;
        lastProcessed = frame;
    }

    // With no usable frame the loop does nothing, and the committed file holds the header alone.
    auto written = out.commit();
    if (!written) {
        return Failed(written.error());
    }
    // Counts every ID issued, including finished tracks.
    result.tracks = table.count();
    return result;
}

} // namespace nd::tracking
