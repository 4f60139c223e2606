/*
 * Judges whether detection fits the animals on a plate by comparing detections with the tracks
 * made from them. AssessTrainingFit counts usable detections in the worms file and rows in the
 * track file, derives per-frame averages and the share of rows in short tracks, and passes them to
 * JudgeTrainingFit, which sets or clears the warning.
 */
#include "tracking/training_fit.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tracking/detection_files.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::tracking {

namespace {

// The number at the start of field `index` of a ";"-separated row (0 when absent).
long Field(const std::string& row, int index) {
    // For "12;3;100;200;0" index 1 starts after the first separator, and strtol stops at the next
    // one, giving 3.
    std::size_t at = 0;
    for (int i = 0; i < index; ++i) {
        at = row.find(';', at);
        if (at == std::string::npos)
            return 0;
        ++at;
    }
    return std::strtol(row.c_str() + at, nullptr, 10);
}

std::string Whole(double v) {
    return std::to_string(static_cast<long long>(std::llround(v)));
}

} // namespace

// Cleared first so that judging the same fit again cannot keep an old warning.
void JudgeTrainingFit(TrainingFit& fit) {
    fit.warning.clear();
    // Below a handful of detections per frame a few pieces more are no sign of a misfit.
    if (fit.frames < kFitLongTrackFrames || fit.detectionsPerFrame < 3)
        return;
    // Either sign is enough. With 40 animals tracked, more than 46 detections per frame triggers
    // the warning, as does a share of short-track rows above 12 percent.
    if (fit.detectionsPerFrame > 1.15 * fit.animalsTracked || fit.shortTrackShare > 0.12) {
        fit.warning = Whole(fit.detectionsPerFrame) + " detections per frame but " +
                      Whole(fit.animalsTracked) + " animals tracked for 10 frames or more, and " +
                      std::to_string(fit.trackNumbers) + " track numbers in " +
                      std::to_string(fit.frames) +
                      " frames: the animals are cut into pieces; make a training on this plate";
    }
}

util::Expected<TrainingFit> AssessTrainingFit(const std::string& folder,
                                              const std::string& trackFile) {
    TrainingFit fit;
    const auto wormsPath = util::PathFromUtf8(util::JoinPath(folder, kWormsFile));
    const auto tracksPath = util::PathFromUtf8(util::JoinPath(folder, trackFile));
    std::error_code ec;
    // A missing file is not an error: the fit is returned unjudged.
    if (!std::filesystem::exists(wormsPath, ec) || !std::filesystem::exists(tracksPath, ec))
        return fit;

    auto worms = ReadWormsFile(folder);
    if (!worms)
        return util::MakeError(worms.error());
    long detections = 0;
    for (const auto& block : worms->blocks)
        detections += static_cast<long>(UsableDetections(block).size());
    fit.frames = static_cast<int>(worms->blocks.size());

    auto lines = util::ReadLines(tracksPath);
    if (!lines)
        return util::MakeError(lines.error());
    std::map<long, long> seenFrames; // track -> rows with the animal seen
    std::vector<std::pair<long, long>> rows;
    // Starts at 1 to pass over the header line.
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const std::string& row = (*lines)[i];
        if (row.empty() || Field(row, 4) != 0)
            continue; // lost rows repeat a position; they are not detections
        const long id = Field(row, 1);
        ++seenFrames[id];
        rows.emplace_back(Field(row, 0), id);
    }
    // Needs a second pass, because a track's length is known only once all rows are counted.
    long longRows = 0;
    for (const auto& [frame, id] : rows) {
        if (seenFrames[id] >= kFitLongTrackFrames)
            ++longRows;
    }
    if (fit.frames > 0) {
        fit.detectionsPerFrame = static_cast<double>(detections) / fit.frames;
        // Each row is one animal seen in one frame, so 9000 long-track rows over 300 frames mean
        // 30 animals. With 12000 detections, 40 per frame, that exceeds 34.5 and warns.
        fit.animalsTracked = static_cast<double>(longRows) / fit.frames;
    }
    if (!rows.empty())
        fit.shortTrackShare = 1 - static_cast<double>(longRows) / static_cast<double>(rows.size());
    fit.trackNumbers = static_cast<long>(seenFrames.size());
    JudgeTrainingFit(fit);
    return fit;
}

} // namespace nd::tracking
