#pragma once
// Interactive training on the preview: the operator starts a new training, clicks 5 to
// 10 worms, and applies; the ranges measured on those worms become the detection
// parameters, saved at once with the raw samples. TEST TRAINING runs the real converter
// and detector on the preview and shows what they found. No widget code: a screen
// mirrors view() and overlay() and forwards the presses and clicks.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/gray_image.h"
#include "platform/services.h"
#include "training/session/overlay.h"
#include "training/session/parameter_panel.h"

namespace nd::training {

inline constexpr const char* kStartQuestion = "Start New training?";
inline constexpr const char* kClickHint = "Click 5 to 10 representative worms";
inline constexpr const char* kTooFewTargets = "Please Select more Targets (5 to 10)";
inline constexpr const char* kEmptyTraining = "Pre-Training file not found. Please entrain again";
inline constexpr const char* kNowLabel = "[ Now ]";
inline constexpr const char* kAutoHint = " worms picked: APPLY trains on them, Cancel drops them";

enum class TrainingStage { Idle, Selecting, Applied };

// Where APPLY keeps its results. The acquisition screen's training is the default of the
// next acquisition: parameter keys 1-18 in training.dat, copied over training.def, and
// the samples in descriptor.txt. The workbench experiments on recorded plates: keys 1-24
// in training.dat and the samples in descriptor.dat, which its reprocessing hands on;
// training.def, the acquisition's default, is left alone.
enum class TrainingFiles { AcquisitionScreen, Workbench };

struct TrainingPoint {
    double x = 0, y = 0;
};

struct TrainingView {
    TrainingStage stage = TrainingStage::Idle;
    std::string detectCaption = "TEST TRAINING"; // cmd_detect
    std::string clearCaption = "New";            // cmd_clear
    std::string lastTraining = "[ - - ]";        // lbl_last_training
    std::string hint;                            // shown in the screen's message line
    bool focusEnabled = true;                    // the FOCUS button, off while selecting
    bool autoEnabled = true;                     // cmd_auto, off once a training is applied
    std::vector<TrainingPoint> points;           // the selection, in click order
    int count() const {
        return stage == TrainingStage::Idle ? -1 : static_cast<int>(points.size());
    }
};

class TrainingSession {
public:
    // `installFolder` holds preview.jpg, the parameter files and the image tools.
    TrainingSession(std::string installFolder, ParameterPanel& params, platform::Clock& clock,
                    platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                    TrainingFiles files = TrainingFiles::AcquisitionScreen);

    // cmd_clear: "New" asks and starts a training; "Cancel" and "OK" end it.
    void pressClear();
    // cmd_auto: picks 5 to 8 typical worms of the preview (training/measure/auto_pick.h)
    // and selects them as clicks would, starting a training when none is in progress or
    // replacing the selection of the one that is; APPLY then trains on them. When no
    // worms can be picked the operator is told why and the selection stays as it was.
    void pressAuto();
    // cmd_detect: "APPLY" during a training, "TEST TRAINING" otherwise.
    void pressDetect();
    // A click on the preview at picture coordinates; taken only during a training and
    // while the preview page is shown.
    void click(double x, double y, bool previewPageShown = true);
    // Leaving the preview page with "Next >": the parameters are saved, a training in
    // progress ends.
    void leavePreviewPage();
    // A training in progress ends unsaved, its captions back to "TEST TRAINING" and "New"
    // (the host screen loaded another frame, switched mode or left the training panel).
    void cancel();
    // The preview was shown again: marks drawn since the last redraw disappear; during a
    // training the selection is drawn again as blue squares.
    void redraw();

    // "Round Shape Organism": the detector is told to look for round animals.
    bool roundShape = false;

    const TrainingView& view() const { return view_; }
    // What the training has drawn over the preview since it was last shown.
    overlay::Layer overlay() const;
    bool testRunning() const { return testRunning_; }

    // After every change of the view or the overlay.
    std::function<void()> onChanged;
    // The parameter fields asked for a fresh preview (after New, Cancel and OK).
    std::function<void()> onRedrawRequested;

private:
    void changed();
    void requestRedraw();
    void beginTraining();
    void endTraining();
    void apply();
    // The installation folder's preview.jpg in gray; told and empty when it cannot be read.
    std::optional<imaging::GrayImage> readPreview();
    void test();
    int boxSize() const;

    std::string installFolder_;
    ParameterPanel& params_;
    platform::Clock& clock_;
    platform::Dialogs& dialogs_;
    platform::ProcessStarter& starter_;
    TrainingFiles files_;
    TrainingView view_;
    std::size_t blueCount_ = 0; // points drawn in blue by the last redraw
    overlay::Layer marks_;      // drawn since the last redraw
    bool testRunning_ = false;
};

// The detector's option text split into its arguments (" -xs335 -bs35" -> two).
std::vector<std::string> SplitOptionText(const std::string& text);

} // namespace nd::training
