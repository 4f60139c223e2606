/*
 * Leads a training from the first press to the saved ranges, and tries the trained ranges out with
 * two outside tools. The stage decides what a press does: Idle leads to Selecting, where clicks or
 * automatic picks fill the points, a successful apply() leads to Applied, and endTraining()
 * returns to Idle. The overlay has two parts: blue squares for the first blueCount_ points, and
 * marks_ for what was drawn since the last redraw.
 */
#include "training/session/training_session.h"

#include <optional>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "imaging/jpeg_decode.h"
#include "tracking/detection_files.h"
#include "training/measure/auto_pick.h"
#include "training/measure/sample_measure.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::training {

namespace {

// Clicks beyond this number are dropped silently, while too few points make apply() refuse with a
// message.
constexpr int kMaxPoints = 10;
constexpr int kMinPoints = 5;
// How long the training test waits for the converter and for the detector. The
// detector gets about a second on an idle machine; a busy one may need more, and the
// operator would rather wait a moment than see nothing.
constexpr int kConversionWaitMs = 2000;
constexpr int kDetectionWaitMs = 3000;
// At this step the waits come to at most 20 polls for the conversion and 30 for the detection.
constexpr int kPollMs = 100;

// The error_code form does not throw on a file system error; such a path counts as not there.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(util::PathFromUtf8(path), ec);
}

void Remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(util::PathFromUtf8(path), ec);
}

int Round(double v) {
    return static_cast<int>(util::RoundHalfEven(v));
}

} // namespace

// Splits at runs of white space, so leading, trailing or doubled blanks give no empty arguments,
// and blank text gives an empty list.
std::vector<std::string> SplitOptionText(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        out.push_back(word);
    }
    return out;
}

TrainingSession::TrainingSession(std::string installFolder, ParameterPanel& params,
                                 platform::Clock& clock, platform::Dialogs& dialogs,
                                 platform::ProcessStarter& starter, TrainingFiles files)
    : installFolder_(std::move(installFolder)), params_(params), clock_(clock), dialogs_(dialogs),
      starter_(starter), files_(files) {}

void TrainingSession::changed() {
    if (onChanged) {
        onChanged();
    }
}

// A handler set by the host takes the place of redraw(); the marks then stay until redraw() is
// called.
void TrainingSession::requestRedraw() {
    if (onRedrawRequested) {
        onRedrawRequested();
    } else {
        redraw();
    }
}

int TrainingSession::boxSize() const {
    // The whole-number part of the box field, as nemacli train and the detector read it.
    return static_cast<int>(std::trunc(params_.boxSize()));
}

// Drops the marks and, outside Idle, turns the points chosen so far into blue squares. Points
// added later are not in blueCount_ and show through the red marks of click().
void TrainingSession::redraw() {
    marks_ = {};
    blueCount_ = view_.stage == TrainingStage::Idle ? 0 : view_.points.size();
    changed();
}

overlay::Layer TrainingSession::overlay() const {
    overlay::Layer layer;
    const int b = boxSize();
    // The points can be cleared without blueCount_ being reset, as endTraining() does, so the
    // list's size is checked too.
    for (std::size_t i = 0; i < blueCount_ && i < view_.points.size(); ++i) {
        layer.rects.push_back(
            overlay::CentredSquare(view_.points[i].x, view_.points[i].y, b, overlay::kBlue));
    }
    layer.append(marks_);
    return layer;
}

// From Idle, any answer but Yes leaves everything as it was. In the other stages the press ends
// the training; after apply() the new ranges are already in the fields, so ending it does not undo
// them.
void TrainingSession::pressClear() {
    if (view_.stage == TrainingStage::Idle) {
        if (dialogs_.ask(kStartQuestion, platform::Buttons::YesNoCancel) != platform::Answer::Yes) {
            return;
        }
        beginTraining();
        return;
    }
    endTraining();
    requestRedraw();
}

void TrainingSession::beginTraining() {
    view_.stage = TrainingStage::Selecting;
    view_.points.clear();
    view_.hint = kClickHint;
    view_.lastTraining = kNowLabel;
    view_.detectCaption = "APPLY";
    view_.clearCaption = "Cancel";
    view_.focusEnabled = false;
    view_.autoEnabled = true;
    changed();
    requestRedraw();
}

// Reads the file anew on each call. Failures are told to the operator here, so callers simply
// return when they get nothing.
std::optional<imaging::GrayImage> TrainingSession::readPreview() {
    const std::string previewPath = util::JoinPath(installFolder_, "preview.jpg");
    auto data = util::ReadFile(util::PathFromUtf8(previewPath));
    if (!data) {
        dialogs_.tell(data.error());
        return std::nullopt;
    }
    auto frame = imaging::DecodeJpegGray(*data);
    if (!frame) {
        dialogs_.tell(previewPath + ": " + frame.error());
        return std::nullopt;
    }
    return std::move(*frame);
}

// The picking is done before any state changes, so a failure leaves the stage and the points as
// they were. From Idle a success starts a training without the question of pressClear(); during
// the selection it replaces the points chosen so far.
void TrainingSession::pressAuto() {
    if (view_.stage == TrainingStage::Applied) {
        return;
    }
    auto frame = readPreview();
    if (!frame)
        return;
    const auto w = params_.window();
    // The window is cut to whole numbers as in click(), so both work from the same plate edges.
    const AutoPickRequest request{std::trunc(w.xs), std::trunc(w.xe), std::trunc(w.ys),
                                  std::trunc(w.ye), static_cast<double>(boxSize())};
    auto picked = AutoPick(GrayView{frame->pixels.data(), frame->width, frame->height}, request);
    if (!picked) {
        dialogs_.tell("No worms picked: " + picked.error());
        return;
    }
    // The picks are taken as clicks: the same checks, marks and numbers.
    if (view_.stage == TrainingStage::Idle) {
        beginTraining();
    } else {
        // The old points must go before the redraw, or they would return as blue squares, and
        // before the clicks, or they would use up places in the list.
        view_.points.clear();
        requestRedraw();
    }
    for (const auto& p : picked->points) {
        click(p.x, p.y);
    }
    // Counts the points that click() accepted, and must follow beginTraining(), which sets a hint
    // of its own.
    view_.hint = std::to_string(view_.points.size()) + kAutoHint;
    changed();
}

void TrainingSession::endTraining() {
    view_.stage = TrainingStage::Idle;
    view_.points.clear();
    view_.hint.clear();
    view_.detectCaption = "TEST TRAINING";
    view_.clearCaption = "New";
    view_.focusEnabled = true;
    view_.autoEnabled = true;
    changed();
}

void TrainingSession::cancel() {
    if (view_.stage != TrainingStage::Idle) {
        endTraining();
    }
}

void TrainingSession::leavePreviewPage() {
    params_.save();
    if (view_.stage != TrainingStage::Idle) {
        endTraining();
    }
}

// A click is dropped without a message when no training is open, another page is shown, the list
// is full or the sample's box would leave the plate.
void TrainingSession::click(double x, double y, bool previewPageShown) {
    if (view_.stage == TrainingStage::Idle || !previewPageShown ||
        view_.points.size() >= kMaxPoints) {
        return;
    }
    const auto w = params_.window();
    const int b = boxSize();
    if (!SampleInsidePlate(std::trunc(w.xs), std::trunc(w.xe), std::trunc(w.ys), std::trunc(w.ye),
                           b, x, y)) {
        return;
    }
    view_.points.push_back({x, y});
    const int n = static_cast<int>(view_.points.size());
    marks_.rects.push_back(overlay::CentredSquare(x, y, b, overlay::kRed));
    // With b = 35 the label starts 40 left of and above the point, outside the square, whose edges
    // are 17.5 away.
    marks_.texts.push_back({x - b - 5, y - b - 5, std::to_string(n), overlay::kRed, 10});
    changed();
}

void TrainingSession::pressDetect() {
    if (view_.stage == TrainingStage::Idle) {
        test();
    } else {
        apply();
    }
}

// Measures the points, turns the samples into ranges and stores them. Too few points, an
// unreadable preview or samples without dark pixels return before the fields, files or stage
// change. After that, a failed write is told but does not stop the rest.
void TrainingSession::apply() {
    if (view_.points.size() < kMinPoints) {
        dialogs_.tell(kTooFewTargets);
        return;
    }
    auto frame = readPreview();
    if (!frame)
        return;
    // The points are picture coordinates of 1600 x 1200 whatever the frame size.
    const double sx = frame->width / 1600.0, sy = frame->height / 1200.0;
    const GrayView view{frame->pixels.data(), frame->width, frame->height};
    const int b = boxSize();
    const int side = SampleSide(b);
    std::vector<SampleMeasure> samples;
    std::string descriptor;
    for (std::size_t g = 0; g < view_.points.size(); ++g) {
        // On a frame of 800 x 600 both factors are 0.5, so the point (400, 300) is measured at
        // (200, 150).
        const double x = view_.points[g].x * sx, y = view_.points[g].y * sy;
        samples.push_back(MeasureSample(view, x, y, side));
        descriptor += DescriptorBlock(view, static_cast<int>(g), x, y, b);
    }
    auto ranges = AggregateSamples(samples);
    if (!ranges) {
        // Without a single dark pixel the ranges would keep their start values (9999, 0):
        // nothing is changed, and the operator is told why.
        dialogs_.tell(ranges.error());
        return;
    }
    view_.lastTraining = "[ " + util::FormatIsoDate(clock_.localNow()) + " ]";

    const auto t = FormatTrainedRanges(*ranges);
    // Starting from a copy keeps the fields that a training does not set.
    DetectionParams fields = params_.fields();
    fields[pl] = t.pl;
    fields[ph] = t.ph;
    fields[tl] = t.tl;
    fields[th] = t.th;
    fields[ll] = t.ll;
    fields[lh] = t.lh;
    fields[al] = t.al;
    fields[mt] = t.mt;
    params_.setTexts(fields);

    // The mode chooses the descriptor's file name and the way the parameters are saved. The
    // panel's save() tells its own failures, so its result is not looked at.
    const bool workbench = files_ == TrainingFiles::Workbench;
    const auto descriptorPath = util::PathFromUtf8(
        util::JoinPath(installFolder_, workbench ? kDescriptorCopy : kDescriptorFile));
    if (auto s = util::WriteFileAtomic(descriptorPath, descriptor); !s) {
        dialogs_.tell(s.error());
    }
    if (!workbench) {
        params_.save();
    } else if (auto s = SaveDetectionParamsTo(installFolder_, params_.fields()); !s) {
        dialogs_.tell(s.error());
    }

    // The preview again, with each worm's dark pixels in red, its square and its number.
    marks_ = {};
    // The squares are drawn again in red below, so the blue ones are switched off.
    blueCount_ = 0;
    overlay::Pixels dark{{}, overlay::kRed};
    for (std::size_t g = 0; g < view_.points.size(); ++g) {
        const double x = view_.points[g].x, y = view_.points[g].y;
        const int T = samples[g].threshold;
        // Both bounds belong to the box: for x = 100 and b = 35 they are 82.5 and 117.5, rounded
        // to 82 and 118.
        for (int px = Round(x - b / 2.0); px <= Round(x + b / 2.0); ++px) {
            for (int py = Round(y - b / 2.0); py <= Round(y + b / 2.0); ++py) {
                // The loops run in picture coordinates, as the overlay needs, and look up the
                // frame pixel under each. At a factor of 0.5, columns 100 and 101 both read frame
                // column 50.
                const int fx = static_cast<int>(px * sx), fy = static_cast<int>(py * sy);
                if (fx < 0 || fy < 0 || fx >= frame->width || fy >= frame->height) {
                    continue;
                }
                if (frame->pixels[static_cast<std::size_t>(fy) * frame->width + fx] < T) {
                    dark.points.emplace_back(px, py);
                }
            }
        }
    }
    marks_.pixels.push_back(std::move(dark));
    for (std::size_t g = 0; g < view_.points.size(); ++g) {
        const double x = view_.points[g].x, y = view_.points[g].y;
        marks_.rects.push_back(overlay::CentredSquare(x, y, b, overlay::kRed));
        marks_.texts.push_back({x - b, y - b, std::to_string(g + 1), overlay::kRed, 10});
    }
    view_.stage = TrainingStage::Applied;
    view_.clearCaption = "OK";
    view_.autoEnabled = false;
    view_.hint.clear();
    changed();
}

// Converts the preview, runs the detector on it with the trained options and marks the detections.
// The code learns of the tools' progress only by their output files appearing, which is why old
// ones are removed before each start.
void TrainingSession::test() {
    if (testRunning_) {
        return; // a second press while the tools run
    }
    Remove(util::JoinPath(installFolder_, "xy_worms.bin"));
    // The detector appends the preview's clumps too; one test's are no use to the next.
    Remove(util::JoinPath(installFolder_, "xy_clumps.txt"));
    const std::string jpg = util::JoinPath(installFolder_, "preview.jpg");
    const std::string pgm = util::JoinPath(installFolder_, "preview.pgm");
    if (!Exists(jpg)) {
        return;
    }
    auto options = DetectorArgs(installFolder_);
    if (!options) {
        // The training file is missing: an orderly message instead of ending the program.
        dialogs_.tell(options.error());
        return;
    }
    if (options->empty()) {
        dialogs_.tell(kEmptyTraining);
        return;
    }
    // Set after the early returns, so that none of them leaves it set and blocks later tests.
    testRunning_ = true;
    marks_.rects.clear();
    const auto tool = [this](const char* name) {
        return util::JoinPath(installFolder_, platform::ExecutableName(name));
    };
    // A picture left by an earlier test must not be taken for the new one.
    Remove(pgm);
    const platform::CommandLine convert{
        tool("picdec"), {"-grayscale", "-outfile", pgm, jpg}, installFolder_};
    starter_.start(convert);
    clock_.wait(1);
    // If the picture is not there after the first short wait, the converter is started once more;
    // the loop below then only waits.
    if (!Exists(pgm)) {
        clock_.wait(50);
        starter_.start(convert);
        clock_.wait(1);
    }
    for (int waited = 0; !Exists(pgm) && waited < kConversionWaitMs; waited += kPollMs) {
        clock_.wait(kPollMs);
    }
    std::vector<std::string> args{pgm};
    for (auto& a : SplitOptionText(*options)) {
        args.push_back(std::move(a));
    }
    if (roundShape) {
        args.push_back("-cp28662");
    }
    args.push_back("-ti0");
    starter_.start({tool("blobscan"), args, installFolder_});

    const std::string worms = util::JoinPath(installFolder_, "xy_worms.bin");
    // Events are handled between polls, so the operator can press buttons meanwhile. testRunning_
    // keeps a second test out, and the stage check below keeps these results off a newly begun
    // training.
    for (int waited = 0; !Exists(worms) && waited < kDetectionWaitMs; waited += kPollMs) {
        clock_.wait(kPollMs);
        clock_.pumpEvents();
    }
    testRunning_ = false;
    if (!Exists(worms) || view_.stage != TrainingStage::Idle) {
        changed();
        return; // nothing found in time, or a new training began meanwhile
    }
    auto file = tracking::ReadWormsFile(installFolder_);
    if (!file) {
        changed();
        return;
    }
    const int S = SampleSide(boxSize());
    // Only the first block of frame 0 is drawn; the break ends the search there.
    for (const auto& block : file->blocks) {
        if (block.frame != 0) {
            continue;
        }
        // Counts usable detections only, so the numbers shown run from 1 without gaps.
        int k = 0;
        for (const auto& d : tracking::UsableDetections(block)) {
            ++k;
            marks_.rects.push_back(
                overlay::Rect{d.X - S / 2.0, d.Y - S / 2.0, double(S), double(S), overlay::kRed});
            marks_.texts.push_back(
                {double(d.X - S), double(d.Y - S), std::to_string(k), overlay::kBlue, 8});
        }
        break;
    }
    changed();
}

} // namespace nd::training
