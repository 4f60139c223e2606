/*
 * Builds the script for one microbeam block as a list of steps: ten conversions, one beamgrid run
 * over their output, then the deletions. The order matters, because beamgrid reads the grayscale
 * files that the deletions remove. Nothing is run or written here; the caller does both and passes
 * the returned lastBlockFrame into the next block.
 */
#include "acquisition/run/mosaic_batch.h"

#include <optional>
#include <vector>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::acquisition {

using platform::ScriptWord;

BlockBatch BuildBlockBatch(const BlockBatchInput& in, int lastBlockFrame) {
    BlockBatch batch;
    batch.lastBlockFrame = lastBlockFrame;
    // The arguments of the last conversion written; none until a frame of this block exists.
    std::optional<std::vector<ScriptWord>> previous;
    std::vector<ScriptWord> frameOptions;
    std::vector<ScriptWord> deletions;
    const int first = 10 * (in.block - 1);
    for (int j = first; j < first + 10; ++j) {
        const std::string frame = in.prefix + std::to_string(j);
        // Files are checked while the script is built, not when it runs. If 20 and 21 exist but 22
        // does not, step 22 converts 21 again and its option is -f21.
        if (in.exists(frame + ".jpg")) {
            previous =
                std::vector<ScriptWord>{ScriptWord::Text("-grayscale"),
                                        ScriptWord::Text("-scale"),
                                        ScriptWord::Text("1/" + std::to_string(in.reduction)),
                                        ScriptWord::Text("-outfile"),
                                        ScriptWord::Path({frame + ".pgm"}),
                                        ScriptWord::Path({frame + ".jpg"})};
            batch.lastBlockFrame = j;
        }
        if (previous) {
            batch.script.run(ScriptWord::Path({in.picdec}), *previous, false);
        } else {
            batch.script.blank();
        }
        // Before the block's first frame is found, this is still the frame carried over from the
        // previous block.
        frameOptions.push_back(ScriptWord::Text("-f" + std::to_string(batch.lastBlockFrame)));
        // Queued for missing frames too, so there are always ten deletions.
        deletions.push_back(ScriptWord::Path({frame + ".pgm"}));
    }
    std::vector<ScriptWord> grid{ScriptWord::Path({in.prefix}),
                                 ScriptWord::Text("-xs" + std::to_string(in.xs)),
                                 ScriptWord::Text("-xe" + std::to_string(in.xe)),
                                 ScriptWord::Text("-ys" + std::to_string(in.ys)),
                                 ScriptWord::Text("-ye" + std::to_string(in.ye))};
    grid.insert(grid.end(), frameOptions.begin(), frameOptions.end());
    // The picture's path is relative to the micro folder's parent, so it depends on the folder the
    // script runs in.
    grid.push_back(ScriptWord::Path({"micro", "m" + std::to_string(in.block) + ".bmp"}, "-o"));
    grid.push_back(ScriptWord::Text("-th6"));
    grid.push_back(ScriptWord::Text("-q"));
    batch.script.run(ScriptWord::Path({in.beamgrid}), std::move(grid), false);
    for (auto& file : deletions) {
        batch.script.remove(std::move(file), false);
    }
    return batch;
}

std::string BlockBatchFileName(platform::ScriptDialect dialect) {
    return platform::ScriptFileName("mosaic", dialect);
}

} // namespace nd::acquisition
