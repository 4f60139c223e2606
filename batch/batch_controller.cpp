/*
 * Runs the batch screen's jobs: showing the first frame with its plate outline, verifying a
 * folder's frames, and measuring activity. process() sets up a run, and tick() then takes one
 * frame number at a time, converts the frame to preview.pgm, reads it back and feeds it to the
 * ActivityRun, with view_.current as the counter. Other handlers can run during waits and event
 * pumping, so stopping merely clears verifying_ or processing_, and the job under way checks its
 * flag afterwards and returns.
 */
#include "batch/batch_controller.h"

#include <filesystem>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::batch {

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(util::PathFromUtf8(path), ec);
}

int Number(const std::string& text) {
    return static_cast<int>(util::RoundToInteger(util::LeadingNumber(text)));
}

constexpr const char* kNoFrames = "File 0 not found";

} // namespace

BatchController::BatchController(std::string installFolder, platform::Clock& clock,
                                 platform::Dialogs& dialogs, platform::ProcessStarter& starter)
    : install_(std::move(installFolder)), clock_(clock), dialogs_(dialogs), starter_(starter) {}

std::string BatchController::checkFilePath() const {
    return util::JoinPath(install_, kCheckFileName);
}

std::string BatchController::previewPath() const {
    return util::JoinPath(install_, "preview.pgm");
}

void BatchController::changed() {
    if (onChanged) {
        onChanged();
    }
}

void BatchController::toggleDirList() {
    view_.dirListVisible = !view_.dirListVisible;
    view_.dirCaption = view_.dirListVisible ? "Ok" : "...";
}

void BatchController::chooseFolder(const std::string& folder) {
    view_.file = folder;
}

void BatchController::load() {
    view_.dirCaption = "...";
    view_.dirListVisible = false;
    const std::string folder = view_.file;
    const auto prefix = FindPrefixOneDigit(folder);
    if (!prefix) {
        dialogs_.tell(kNoFrames);
        return;
    }
    const std::string frame0 = FramePath(*prefix, 0);
    if (!Exists(frame0)) {
        Busy busy(busyDepth_);
        if (dialogs_.ask("File 0 not found. Copy File1 to File0?", platform::Buttons::YesNo) !=
            platform::Answer::Yes) {
            return;
        }
        std::error_code ec;
        // process() looks for a name ending in "f0.jpg", so this copy lets a series that starts at
        // 1 be processed. A failed copy does not throw, and loading goes on.
        fs::copy_file(util::PathFromUtf8(FramePath(*prefix, 1)), util::PathFromUtf8(frame0), ec);
    }
    auto texts = ReadRegionTexts(AcquisitionFolderOfImages(folder), install_, view_.region);
    if (texts) {
        view_.region = *texts;
    } else {
        // The texts already in the view stay, and the outline below is drawn from them.
        dialogs_.tell("Error reading training.dat file");
    }
    picture_ = {};
    picture_.kind = PictureState::Kind::Frame;
    picture_.framePath = frame0;
    picture_.outline = true;
    picture_.region = RegionFromTexts(view_.region);
    changed();
}

void BatchController::verify() {
    if (verifyBusy_) {
        return; // a second press while it runs
    }
    const std::string folder = view_.file;
    const auto range = FindFrameRange(folder);
    if (!range) {
        dialogs_.tell(kNoFrames);
        return;
    }
    Busy busy(busyDepth_);
    // verifying_ is already false during the questions and moves at the end, and after a stop.
    // This flag covers the whole call, so a second verification cannot start then; Release clears
    // it on whichever return is taken.
    verifyBusy_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{verifyBusy_};

    // The header goes in first and the judged lines are appended after the loop, so a stopped run
    // adds no results, and a file that cannot be written ends the job before any measuring.
    auto header =
        util::WriteLinesCrLf(util::PathFromUtf8(checkFilePath()), CheckFileHeader(folder));
    if (!header) {
        dialogs_.tell(header.error());
        return;
    }
    verifying_ = true;
    const auto spots = SpotPositions(RegionFromTexts(view_.region));
    // Indexed by frame number: a highest number of 3 gives entries 0 to 3. A missing frame keeps
    // its entry's default kind, so gaps reach JudgeFrames too.
    std::vector<FrameMeasure> measures(static_cast<size_t>(range->highest) + 1);
    for (int n = 0; n <= range->highest; ++n) {
        auto& m = measures[static_cast<size_t>(n)];
        const std::string path = FramePath(range->prefix, n);
        if (Exists(path)) {
            auto values = MeasureFrameFile(path, spots);
            if (values) {
                m.kind = FrameMeasure::Kind::Measured;
                m.values = *values;
            } else {
                m.kind = FrameMeasure::Kind::Unreadable;
                m.error = values.error();
            }
            picture_ = {};
            picture_.kind = PictureState::Kind::Frame;
            picture_.framePath = path;
        }
        view_.current = std::to_string(n);
        // Events are pumped at frames 0, 5, 10 and so on, so a stop pressed while frame 7 is
        // measured takes effect at frame 10.
        if (n % 5 == 0) {
            changed();
            clock_.pumpEvents();
        }
        if (!verifying_) {
            return; // stopped: no further output
        }
    }
    verifying_ = false;
    changed();

    const auto result = JudgeFrames(measures, range->prefix.file);
    if (!result.lines.empty()) {
        auto appended = util::AppendBlock(util::PathFromUtf8(checkFilePath()),
                                          util::JoinLinesCrLf(result.lines));
        if (!appended) {
            dialogs_.tell(appended.error());
        }
    }
    if (result.errors.empty()) {
        return;
    }
    if (dialogs_.ask(ErrorListText(result.errors), platform::Buttons::YesNoCancel) !=
        platform::Answer::Yes) {
        return;
    }
    for (int n : result.errors) {
        CopyToMovedName(range->prefix, n);
        clock_.wait(500);
        dialogs_.tell(FinishMove(range->prefix, n));
    }
}

// verifyBusy_ and inTick_ are left alone: the handler still under way clears them itself as it
// returns.
void BatchController::stopAll() {
    verifying_ = false;
    processing_ = false;
    view_.processCaption = "Process";
}

void BatchController::convert(const std::string& framePath) {
    if (!Exists(framePath)) {
        return;
    }
    const auto size = PictureSizeFor(view_.micro);
    platform::CommandLine command;
    command.program = util::JoinPath(install_, platform::ExecutableName("picdec"));
    command.args = {"-grayscale", "-scale",      "1/" + std::to_string(size.scale),
                    "-outfile",   previewPath(), framePath};
    command.workingFolder = install_;
    command.style = platform::WindowStyle::Hidden;
    // The picture of the previous frame must not be read as this one's.
    std::error_code ec;
    fs::remove(util::PathFromUtf8(previewPath()), ec);
    starter_.start(command);
    clock_.wait(10);
    // The file's appearance is the sign that the converter has delivered. If nothing is there
    // after 60 ms the program is started once more, and a frame that never converts costs waits of
    // 10 + 50 + 10 + 1000 = 1070 ms.
    if (!Exists(previewPath())) {
        clock_.wait(50);
        if (!Exists(previewPath())) {
            starter_.start(command);
        }
        clock_.wait(10);
    }
    // A converter slowed by a busy machine gets up to a second more before the frame is
    // given up (and the previous picture analysed again).
    for (int waited = 0; waited < 1000 && !Exists(previewPath()); waited += 10) {
        clock_.wait(10);
    }
}

PixelRow BatchController::readPreview() const {
    auto data = util::ReadFile(util::PathFromUtf8(previewPath()));
    return data ? PixelBytesOfPgm(*data, PictureSizeFor(view_.micro)) : PixelRow{};
}

void BatchController::process() {
    // Pressed during a run, this ends it; the frames of an unfinished block are then left out of
    // the total.
    if (processing_) {
        processing_ = false;
        view_.processCaption = "Process";
        return;
    }
    const auto prefix = FindPrefixFrameZero(view_.file);
    if (!prefix) {
        dialogs_.tell(kNoFrames);
        return;
    }
    Busy busy(busyDepth_);
    const auto size = PictureSizeFor(view_.micro);
    processing_ = true;
    processPrefix_ = *prefix;
    // The new run starts with an empty block and a total of 0. Clearing the last picture keeps one
    // from an earlier run from filling in for a missing frame.
    run_.emplace(size.width);
    lastPicture_.clear();
    view_.activity = "0";
    view_.current = "0";
    // This conversion is for display: frame 0 is not added to the run here, and with the counter
    // at 0 the first tick converts it again for analysis.
    convert(FramePath(*prefix, 0));
    clock_.wait(100);
    if (!processing_) {
        return; // stopped meanwhile
    }
    const auto bytes = readPreview();
    if (IsUsablePicture(bytes)) {
        picture_ = {};
        picture_.kind = PictureState::Kind::Gray;
        picture_.gray = bytes;
        picture_.width = size.width;
        picture_.height = size.height;
    }
    view_.processCaption = "STOP";
    changed();
}

void BatchController::tick() {
    if (!processing_ || inTick_ || !run_) {
        return;
    }
    Busy busy(busyDepth_);
    // The timer can fire again during the waits below. A nested call would take the same frame
    // number, because the counter moves on only after the frame is added.
    inTick_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{inTick_};

    const auto size = PictureSizeFor(view_.micro);
    const int n = Number(view_.current);
    const std::string path = FramePath(processPrefix_, n);
    PixelRow bytes;
    if (Exists(path)) {
        convert(path);
        if (!processing_) {
            // Stopped during the conversion: the frame is not added and the counter stays where it
            // is.
            return;
        }
        bytes = readPreview();
    }
    if (IsUsablePicture(bytes)) {
        lastPicture_ = bytes;
    } else {
        bytes = lastPicture_; // the previous picture is analysed again
    }
    if (IsUsablePicture(bytes)) {
        picture_.kind = PictureState::Kind::Gray;
        picture_.gray = bytes;
        picture_.width = size.width;
        picture_.height = size.height;
        picture_.marks.clear();
    }
    // Reached for a missing frame too, so ten frame numbers make a block whatever files exist.
    // Until a first usable picture has been read, bytes is empty and the block's slot keeps its
    // content.
    const bool blockDone = run_->add(bytes);
    view_.current = std::to_string(n + 1);
    if (blockDone) {
        view_.activity = std::to_string(run_->total());
        // The marks belong to the block just finished and stay until a later tick with a usable
        // picture clears them.
        picture_.marks = run_->lastBlock().map;
        changed();
        clock_.wait(100);
        clock_.pumpEvents();
        if (!processing_) {
            return;
        }
    }
    // The maximum itself is still processed. With max "10", frame 9 completes a block and leaves
    // the counter at 10; frame 10 is added as well, the counter becomes 11 and the run ends with
    // that frame in an unfinished block.
    if (Number(view_.max) < Number(view_.current)) {
        processing_ = false;
        view_.processCaption = "Process";
    }
    changed();
}

} // namespace nd::batch
