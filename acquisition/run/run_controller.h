#pragma once
// The acquisition run: the start of a run, each station's start sequence, the move to
// the next station, the end of a cycle, stopping and the timers. The live frame pipeline
// (live_pipeline.h), the files a start writes (station_files.h) and the instrument's
// words (RunDevice) are the parts it drives. No widget code: the acquisition screen
// binds it to cmdPlay and the page fields, nemacli to a plain loop. The timers run on
// the injected clock.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/run/live_pipeline.h"
#include "acquisition/run/run_ports.h"
#include "device/device_link.h"
#include "platform/services.h"
#include "store/run_marks.h"
#include "store/setup_file.h"
#include "store/stations.h"

namespace nd::acquisition {

enum class BlueMode { Off, On, PreStimulus10s };
enum class RunPhase { Idle, Recording, Finishing, Advancing, Waiting, Halted };

// The page fields the run reads (texts as typed) and the menu choices it honours.
struct RunPage {
    std::string lapseText = "5";   // txtlapse
    bool cycle = false;            // chk_cycle
    std::string cyclesText = "2";  // txt_ncycle
    std::string periodText = "45"; // txt_mcycle
    bool rtOff = false;            // chk_onlyimg
    std::string projectText = "default";
    store::StationList stations;
    double lightLevel = 5;
    BlueMode blue = BlueMode::Off;
    bool roundShape = false; // mn_invariable: pulsemark's option for round organisms
    bool microbeam = false;  // Opt_acq: Microbeam selected
    bool autoconnect = true; // mn_autoconnect
    std::string network = "RUVARi8";
    // Plate window and size (detection fields).
    std::string xs = "335", xe = "1170", ys = "215", ye = "1035", mm = "35";
    double maxTravel = 28; // mt
    store::SetupToSave setup;
    std::string trainingLabel = "[ - - ]";
    std::string fieldSeparator = ";";
};

// Enabled, locked and visible states of the page that the run changes.
struct RunControls {
    bool stationButtons = true;
    bool projectControls = true; // project button and field
    bool stationList = true;
    bool lapseLocked = false;
    bool cycleFieldsLocked = false; // count and period
    bool cycleCheck = true;
    bool pageBack = true;   // lbl_back2
    bool screenBack = true; // the screen's own back button
    bool lightStimulus = true;
    bool plateNamesVisible = true;
    bool resultsVisible = false;
    bool reportButton = false;
    bool reportFrameVisible = false;
    bool estimateVisible = false;
    bool acquisitionListVisible = false;
};

// The state of the run. The pipeline keeps the per-frame counts (pipeline().progress()).
struct RunState {
    bool acquiring = false;
    bool cycleMode = false;
    int cycleNumber = 0;
    std::string baseName;
    std::string projectName;
    int stationIndex = 0;
    int firstStation = 0;
    bool stationEnabled[8] = {};
    std::string stationLabel[8];
    std::string acquisitionFolder;
    bool microbeamMode = false;
    long long startMs = 0;
    long long cycleReferenceMs = 0;
    int keepAliveTicks = 0;
    double pxPerMmX = 1, pxPerMmY = 1;
};

struct RunTimer {
    bool enabled = false;
    int intervalMs = 0;
    long long dueMs = 0;
};

struct RunServices {
    platform::Clock& clock;
    platform::Dialogs& dialogs;
    platform::ProcessStarter& processes;
    RunDevice& device;
    RunView& view;
    device::AppState& app;
    std::string installFolder;
};

inline constexpr const char* kLapseTooLong =
    "ERROR! Acquisition lapse is too long (Max = 1440 minutes)";
inline constexpr const char* kConnectionError =
    "IP Connection ERROR!. check if device is ON, and IP";
inline constexpr const char* kProcessingError = "Image processing error";
inline constexpr int kAcqIntervalMs = 900;
inline constexpr int kFinishIntervalMs = 100;
inline constexpr int kCycleIntervalMs = 5000;
// New frames are looked for this often while a station records, so a frame's rows reach
// the track file soon after it arrives; each look starts at most one conversion and one
// detection, as the acquisition tick does.
inline constexpr int kPipelinePollMs = 50;

class RunController {
public:
    explicit RunController(RunServices services);
    // A run still going when its owner goes (the screen closed by the program, not by the
    // operator) ends its capture and tools here, since nobody could end them later.
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    RunPage& page() { return page_; }
    const RunState& state() const { return st_; }
    const RunControls& controls() const { return controls_; }
    RunPhase phase() const;
    const tracking::LiveRecording& live() const { return pipeline_.recording(); }
    const LivePipeline& pipeline() const { return pipeline_; }
    // The last failure that stopped a run from going on (connection, folder, training).
    const std::string& failure() const { return failure_; }
    // Where the live tracker draws its trails (the screen's live picture); none headless.
    void setTrailCanvas(tracking::TrailCanvas* canvas) { pipeline_.setTrailCanvas(canvas); }
    // The capture program of the link ("linkport" or "chronist").
    std::string captureProgram() const;

    // cmdPlay: starts a run when idle, otherwise StopRun at once.
    void pressPlay();
    void stopRun();
    // lbl_back2; returns false when the operator answered No.
    bool pageBack();

    // Field handlers.
    void cycleChecked(bool checked);
    void periodLostFocus();
    void cyclesLostFocus();
    void lapseLostFocus();
    std::string estimate() const;

    // Timers: Timeracq, Timer_cycle and the pipeline poll.
    const RunTimer& acqTimer() const { return acq_; }
    const RunTimer& cycleTimer() const { return cycle_; }
    const RunTimer& pollTimer() const { return poll_; }
    void acqTick();
    void cycleTick();
    void pipelinePoll();
    // Runs every timer whose time has come (one at a time; a call made while a tick runs,
    // from inside one of its waits, returns at once). Returns the time of the next due
    // timer, or -1 when none is enabled.
    long long fireDueTimers();

private:
    bool serial() const { return services_.app.link.comPort != 0; }
    bool waitStill(int ms, unsigned generation);
    void setControls(const RunControls& c);
    void setTimer(RunTimer& t, bool enabled, int intervalMs);
    std::string composeName(int stationIndex) const;
    void startRun();
    void startStation(const std::string& name, bool connectFirst);
    bool startTool(const std::string& tool, std::vector<std::string> args,
                   platform::WindowStyle style = platform::WindowStyle::Hidden);
    std::string projectFolder() const;
    void nextStation();
    void endCycle();
    void endProcesses();
    // The page fields the pipeline reads at a step.
    LiveFields liveFields() const;
    void stationProgress();
    void halt(const std::string& cause);
    void fail(const std::string& message);
    // The current station's folder, while marked running, gets `mark`.
    void markStation(store::RunMark mark);
    // At the first connection: after a run that was cut off, lights off and the carousel
    // parked, and the log says so.
    void secureAfterCutOff();
    bool cutOffChecked_ = false;
    // A failed save of a run file: told, and the run waits for Stop as after any failed
    // start. Returns whether it was saved.
    bool saved(const util::Status& status);

    RunServices services_;
    RunPage page_;
    RunState st_;
    RunControls controls_;
    LivePipeline pipeline_;
    RunTimer acq_, cycle_, poll_;
    std::string failure_;
    bool halted_ = false;
    bool finishing_ = false;
    bool advancing_ = false;
    bool starting_ = false;
    bool inTick_ = false;
    bool stopping_ = false;
    // Raised by every stop: a sequence that finds it changed after a wait gives up.
    unsigned generation_ = 0;
};

} // namespace nd::acquisition
