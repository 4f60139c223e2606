/*
 * Builds the scripts that run the external tools over an acquisition's frames, and clears the old
 * results out of the way. The script builders work from a set of the frame numbers present and
 * only assemble a script in memory; WriteBatch then puts it on disk in the chosen dialect. The
 * reset functions belong before the script runs, since they delete the very files a run leaves
 * behind. Progress comes back through one small file, which the script writes and ReadProgress
 * reads.
 */
#include "workbench/core/reprocess_batch.h"

#include <cmath>
#include <filesystem>

#include "analysis/clump_file.h"
#include "tracking/detection_files.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::workbench {

namespace fs = std::filesystem;
using platform::BatchScript;
using platform::ScriptWord;

namespace {

ScriptWord Frame(const BatchFrames& f, int n, const char* extension) {
    return ScriptWord::Path(
        {f.acquisitionFolder, "img", f.frameStem + std::to_string(n) + extension});
}

ScriptWord Tool(const BatchFrames& f, const char* name) {
    return ScriptWord::Program({f.installFolder, name});
}

// A bare file name, so it resolves against the script's working directory. That has to be the
// folder given to WriteBatch and ReadProgress, or the progress is written where nobody reads it.
ScriptWord ProgressFile() {
    return ScriptWord::Path({kProgressFile});
}

// Convert, process, delete the gray copy, report: the five lines of one frame.
void FrameGroup(BatchScript& s, const BatchFrames& f, int n, ScriptWord processor,
                std::vector<ScriptWord> processorArgs) {
    s.run(Tool(f, "picdec"),
          {ScriptWord::Text("-grayscale"), ScriptWord::Text("-outfile"), Frame(f, n, ".pgm"),
           Frame(f, n, ".jpg")},
          true);
    // The gray copy is the processor's first argument, and the caller's arguments follow in their
    // order. The copy exists only between the picdec line and the remove line, so a batch holds
    // one frame's copy at a time.
    std::vector<ScriptWord> args{Frame(f, n, ".pgm")};
    for (auto& a : processorArgs)
        args.push_back(std::move(a));
    s.run(std::move(processor), std::move(args), true);
    s.remove(Frame(f, n, ".pgm"), true);
    s.echo("FRAME [" + std::to_string(n) + "] done");
    s.echoToFile(" " + std::to_string(n), ProgressFile());
}

// A file that is not there counts as removed, since fs::remove reports no error for it. status
// keeps the first error only, so a caller can chain several removals and check once at the end.
bool RemoveIfPresent(const std::string& folder, const char* name, util::Status& status) {
    std::error_code ec;
    fs::remove(util::PathFromUtf8(util::JoinPath(folder, name)), ec);
    if (ec && status.ok()) {
        status =
            util::MakeError("cannot delete " + util::JoinPath(folder, name) + ": " + ec.message());
    }
    return !ec;
}

// Moves a result to its backup name by copying and then deleting. A missing file is no error and
// leaves an older backup as it is.
void KeepCopy(const std::string& folder, const char* name, const char* backup,
              util::Status& status) {
    const auto from = util::PathFromUtf8(util::JoinPath(folder, name));
    if (!fs::exists(from))
        return;
    if (auto copied = util::CopyFileOver(from, util::PathFromUtf8(util::JoinPath(folder, backup)));
        !copied) {
        // Without its copy the old result must not be deleted.
        if (status.ok())
            status =
                util::MakeError("cannot copy " + util::PathToUtf8(from) + ": " + copied.error());
        return;
    }
    RemoveIfPresent(folder, name, status);
}

} // namespace

// Asks for each name in turn instead of listing the folder, so only exact names count: frame 7 is
// found as "7.jpg" after the stem, not as "007.jpg". Higher frame numbers are left out of the set;
// HasFramesAbove300 tells whether there are any.
FrameSet ExistingFrames(const std::string& acquisitionFolder, const std::string& frameStem) {
    FrameSet set;
    const std::string img = util::JoinPath(acquisitionFolder, "img");
    for (int n = 0; n <= kBatchLastFrame; ++n) {
        std::error_code ec;
        if (fs::is_regular_file(
                util::PathFromUtf8(util::JoinPath(img, frameStem + std::to_string(n) + ".jpg")),
                ec)) {
            set.set(static_cast<size_t>(n));
        }
    }
    return set;
}

bool HasFramesAbove300(const std::string& acquisitionFolder, const std::string& frameStem) {
    std::error_code ec;
    const auto img = util::PathFromUtf8(util::JoinPath(acquisitionFolder, "img"));
    for (fs::directory_iterator it(img, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = util::PathToUtf8(it->path().filename());
        // The name must be longer than the stem plus ".jpg", so that at least one character is
        // left for the number.
        if (name.size() <= frameStem.size() + 4 ||
            name.compare(0, frameStem.size(), frameStem) != 0 ||
            name.compare(name.size() - 4, 4, ".jpg") != 0) {
            continue;
        }
        const std::string number =
            name.substr(frameStem.size(), name.size() - frameStem.size() - 4);
        // Digits only, and fewer than nine of them, so std::stoi can neither throw nor overflow an
        // int. With the stem "c0f", "c0f301.jpg" gives 301, while "c0f301a.jpg" is passed over.
        if (number.find_first_not_of("0123456789") == std::string::npos && number.size() < 9 &&
            std::stoi(number) > kBatchLastFrame) {
            return true;
        }
    }
    return false;
}

BatchScript TrackingBatch(const BatchFrames& frames, const std::string& detectorArgs,
                          bool roundedOrganism) {
    BatchScript s;
    s.echoOff();
    for (int n = 0; n <= kBatchLastFrame; ++n) {
        if (!frames.present.test(static_cast<size_t>(n)))
            continue;
        // The words are split afresh for each frame because FrameGroup moves them away.
        auto args = platform::SplitOptionWords(detectorArgs);
        args.push_back(ScriptWord::Text("-ti" + std::to_string(n)));
        FrameGroup(s, frames, n, Tool(frames, roundedOrganism ? "pulsemark" : "blobscan"),
                   std::move(args));
    }
    // Written after the last frame whichever frames exist, so a run of five frames ends with the
    // same mark as a full one.
    s.echoToFile("300", ProgressFile());
    s.blank();
    return s;
}

// The factor by which picdec shrinks a frame: 1600 / 8 gives 200 pixels and 1024 / 4 gives 256.
// Other widths use integer division, so 640 gives 3, and a width below 200 gives 0, which
// MicrobeamBatch turns into an error.
int MicrobeamDivisor(int frameWidth) {
    if (frameWidth == 1600)
        return 8;
    if (frameWidth == 1024)
        return 4;
    return frameWidth / 200;
}

util::Expected<BatchScript> MicrobeamBatch(const BatchFrames& frames, int frameWidth,
                                           int frameHeight, const MicrobeamRegion& region) {
    const int d = MicrobeamDivisor(frameWidth);
    if (d < 1) {
        return util::MakeError("frame 0 is too narrow for the microbeam batch (" +
                               std::to_string(frameWidth) + " pixels)");
    }
    // The region is given in the coordinates of a 1600 x 1200 picture. It is first scaled to the
    // real frame and then divided like the picture: x = 800 becomes 800 * 0.64 / 4 = 128 at width
    // 1024, and 100 at width 1600.
    const double sx = frameWidth / 1600.0;
    const double sy = frameHeight / 1200.0;
    const auto scaled = [d](double v, double s) {
        return std::to_string(static_cast<int>(v * s / d));
    };
    const std::string window = " -xs" + scaled(region.x1, sx) + " -xe" + scaled(region.x2, sx) +
                               " -ys" + scaled(region.y1, sy) + " -ye" + scaled(region.y2, sy);

    BatchScript s;
    s.echoOff();
    // The last frame present, which stands in for the missing ones after it. -1 means that none
    // has been found yet.
    int used = -1;
    std::vector<ScriptWord> frameList;
    std::vector<int> deletions;
    int block = 0;
    for (int i = 0; i <= kBatchLastFrame; ++i) {
        if (frames.present.test(static_cast<size_t>(i))) {
            used = i;
        } else if (used < 0) {
            // Looks ahead only for a gap at the very start. If frame 3 is the first one present,
            // frames 0 to 2 are converted from it; if none of the next ten exists, the batch is
            // refused, since there is no picture to fill the gap with.
            for (int k = i + 1; k <= i + 10 && k <= 299; ++k) {
                if (frames.present.test(static_cast<size_t>(k))) {
                    used = k;
                    break;
                }
            }
            if (used < 0)
                return util::MakeError(kDiscontinuity);
        }
        // The gray copy is named after the slot i and its source after the frame used, so a block
        // has ten gray files even when pictures are missing.
        s.run(Tool(frames, "picdec"),
              {ScriptWord::Text("-grayscale"), ScriptWord::Text("-scale"),
               ScriptWord::Text("1/" + std::to_string(d)), ScriptWord::Text("-outfile"),
               Frame(frames, i, ".pgm"), Frame(frames, used, ".jpg")},
              true);
        // The list names the source frames, so a number repeats across a gap, while deletions
        // holds the slots, whose gray copies are the files to remove.
        frameList.push_back(ScriptWord::Text("-f" + std::to_string(used)));
        deletions.push_back(i);
        // Ten slots make a block: slots 0 to 9 go to m1.bmp and slots 290 to 299 to m30.bmp. The
        // gray copies can be removed only after beamgrid has been run on them.
        if (i % 10 == 9) {
            ++block;
            std::vector<ScriptWord> args{
                ScriptWord::Path({frames.acquisitionFolder, "img", frames.frameStem})};
            for (auto& w : platform::SplitOptionWords(window))
                args.push_back(std::move(w));
            for (auto& w : frameList)
                args.push_back(std::move(w));
            args.push_back(ScriptWord::Path({"micro", "m" + std::to_string(block) + ".bmp"}, "-o"));
            args.push_back(ScriptWord::Text("-th6"));
            s.run(Tool(frames, "beamgrid"), std::move(args), true);
            for (int k : deletions)
                s.remove(Frame(frames, k, ".pgm"), true);
            s.echoToFile(" " + std::to_string(i), ProgressFile());
            frameList.clear();
            deletions.clear();
        }
    }
    s.echoToFile("300", ProgressFile());
    s.blank();
    return s;
}

// Every frame's layermix call names the same zstack.pgm twice, so one file is carried from frame
// to frame. The last call makes the BMP from it, and only then is it removed, so that it is not
// left for the next batch to start with.
BatchScript ZStackBatch(const BatchFrames& frames, bool openWhenDone) {
    const auto stack = [&](const char* extension) {
        return ScriptWord::Path({frames.acquisitionFolder, std::string("zstack") + extension});
    };
    BatchScript s;
    s.echoOff();
    for (int n = 0; n <= kBatchLastFrame; ++n) {
        if (!frames.present.test(static_cast<size_t>(n)))
            continue;
        FrameGroup(s, frames, n, Tool(frames, "layermix"), {stack(".pgm"), stack(".pgm")});
    }
    s.run(Tool(frames, "layermix"), {stack(".pgm"), stack(".bmp")}, true);
    s.remove(stack(".pgm"), true);
    if (openWhenDone)
        s.open(stack(".bmp"));
    s.echoToFile("300", ProgressFile());
    s.blank();
    return s;
}

// Only the first line counts. A missing, unreadable or empty file is treated as an empty line, and
// line, when given, receives the text as it was read.
int ReadProgress(const std::string& installFolder, std::string* line) {
    auto lines = util::ReadLines(util::PathFromUtf8(util::JoinPath(installFolder, kProgressFile)));
    const std::string first = lines && !lines->empty() ? lines->front() : std::string();
    if (line)
        *line = first;
    return static_cast<int>(util::LeadingNumber(first));
}

// Each step is tried even after one has failed, and the first error is returned. Only the
// detections and the tracks are kept as .bak copies; the other files removed here have no backup.
util::Status ResetTrackingFiles(const std::string& acquisitionFolder) {
    util::Status status;
    KeepCopy(acquisitionFolder, tracking::kWormsFile, "xy_worms.bak", status);
    RemoveIfPresent(acquisitionFolder, "xy_worms.txt", status);
    RemoveIfPresent(acquisitionFolder, analysis::kClumpFile, status);
    if (auto shapes = tracking::ResetShapeLog(acquisitionFolder); !shapes && status.ok()) {
        status = shapes;
    }
    RemoveIfPresent(acquisitionFolder, "xy_image.txt", status);
    RemoveIfPresent(acquisitionFolder, tracking::kImageFile, status);
    KeepCopy(acquisitionFolder, "worm_trails.csv", "worm_trails.bak", status);
    return status;
}

util::Status ResetMicrobeamFiles(const std::string& acquisitionFolder) {
    util::Status status;
    for (const char* name :
         {"resmicro.txt", "microact.txt", "xy_image.txt", tracking::kImageFile}) {
        RemoveIfPresent(acquisitionFolder, name, status);
    }
    // An existing micro folder is no error. The old block pictures in it are not removed here.
    std::error_code ec;
    fs::create_directories(util::PathFromUtf8(util::JoinPath(acquisitionFolder, "micro")), ec);
    if (ec && status.ok()) {
        status = util::MakeError("cannot create " + util::JoinPath(acquisitionFolder, "micro") +
                                 ": " + ec.message());
    }
    return status;
}

util::Expected<std::string> WriteBatch(const std::string& installFolder, const BatchScript& script,
                                       platform::ScriptDialect dialect) {
    util::Status status;
    // The old progress file goes first, and a failure stops the writing: a "300" left by an
    // earlier run would otherwise be read as the progress of this one.
    RemoveIfPresent(installFolder, kProgressFile, status);
    if (!status)
        return util::MakeError(status.error());
    const std::string path =
        util::JoinPath(installFolder, platform::ScriptFileName(kBatchBaseName, dialect));
    if (auto written = platform::WriteScript(path, script, dialect); !written) {
        return util::MakeError(written.error());
    }
    return path;
}

} // namespace nd::workbench
