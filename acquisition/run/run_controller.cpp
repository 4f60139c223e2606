#include "acquisition/run/run_controller.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>

#include "acquisition/run/mosaic_batch.h"
#include "acquisition/run/run_fields.h"
#include "acquisition/run/station_files.h"
#include "analysis/microbeam_table.h"
#include "device/commands.h"
#include "store/acquisition_store.h"
#include "store/names.h"
#include "tracking/detection_files.h"
#include "training/detection_params.h"
#include "util/datetime.h"
#include "util/file_ops.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::acquisition {

namespace fs = std::filesystem;

namespace {

// The image tools a run starts; a stop ends the ones still running.
const char* const kToolNames[] = {"picdec", "blobscan", "beamgrid"};

// The first frame of a station, shown by the screen. A copy that fails (the file held
// by a reader) only leaves the earlier picture.
void CopyPreview(const std::string& frame, const std::string& installFolder) {
    (void)util::CopyFileOver(util::PathFromUtf8(frame),
                             util::PathFromUtf8(util::JoinPath(installFolder, "preview.jpg")),
                             util::RetryPolicy{1, 0, {}});
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(util::PathFromUtf8(path), ec);
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// "hh:mm.ss" of an elapsed time.
std::string ClockText(long long ms) {
    const long long s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

int WholeField(const std::string& text) {
    return static_cast<int>(util::RoundToInteger(util::LeadingNumber(text)));
}

} // namespace

RunController::RunController(RunServices services) : services_(std::move(services)) {
    for (int i = 0; i < 8; ++i) {
        page_.stations[static_cast<size_t>(i)] = store::DefaultStationEntry(i + 1);
    }
}

RunPhase RunController::phase() const {
    if (halted_) {
        return RunPhase::Halted;
    }
    if (advancing_) {
        return RunPhase::Advancing;
    }
    if (st_.acquiring) {
        return finishing_ ? RunPhase::Finishing : RunPhase::Recording;
    }
    return st_.cycleMode ? RunPhase::Waiting : RunPhase::Idle;
}

std::string RunController::captureProgram() const {
    return serial() ? "linkport" : "chronist";
}

std::string RunController::projectFolder() const {
    return store::ProjectPath(services_.installFolder, st_.projectName);
}

bool RunController::waitStill(int ms, unsigned generation) {
    services_.clock.wait(ms);
    return generation == generation_;
}

void RunController::setControls(const RunControls& c) {
    controls_ = c;
    services_.view.controlsChanged();
}

void RunController::setTimer(RunTimer& t, bool enabled, int intervalMs) {
    const bool changed = t.enabled != enabled || (enabled && t.intervalMs != intervalMs);
    if (enabled && changed) {
        t.dueMs = services_.clock.nowMs() + intervalMs;
    }
    t.enabled = enabled;
    t.intervalMs = intervalMs;
    if (changed) {
        services_.view.timersChanged();
    }
}

std::string RunController::composeName(int stationIndex) const {
    std::string name = st_.baseName + "_" + st_.stationLabel[stationIndex];
    if (st_.cycleMode) {
        name += CycleSuffix(st_.cycleNumber, page_.periodText);
    }
    return name;
}

bool RunController::startTool(const std::string& tool, std::vector<std::string> args,
                              platform::WindowStyle style) {
    platform::CommandLine command;
    command.program = util::JoinPath(services_.installFolder, platform::ExecutableName(tool));
    command.args = std::move(args);
    command.workingFolder = services_.installFolder;
    command.style = style;
    return services_.processes.start(command);
}

// ---------------------------------------------------------------------------------------
// Start, stop and the page's buttons

void RunController::pressPlay() {
    if (st_.acquiring || st_.cycleMode || halted_) {
        stopRun();
        return;
    }
    if (starting_) {
        return; // a second press while the start sequence waits
    }
    starting_ = true;
    startRun();
    starting_ = false;
}

void RunController::startRun() {
    const unsigned gen = generation_;
    auto& view = services_.view;
    const double lapse = LapseMinutes(page_.lapseText);
    if (lapse > 1440) {
        services_.dialogs.tell(kLapseTooLong);
        return;
    }
    failure_.clear();
    if (!serial() && page_.autoconnect) {
        view.buttonCaption("Setting " + page_.network);
        services_.device.joinWifi(page_.network);
        if (!waitStill(1000, gen)) {
            return;
        }
        view.buttonCaption("Start");
    }
    page_.projectText = store::CommitProjectField(page_.projectText, true);
    st_.projectName = page_.projectText;
    RunControls c = controls_;
    c.lapseLocked = true;
    setControls(c);

    for (int i = 0; i < 8; ++i) {
        st_.stationLabel[i] = StationLabel(page_.stations[static_cast<size_t>(i)]);
        st_.stationEnabled[i] = StationEnabled(page_.stations[static_cast<size_t>(i)]);
    }
    st_.firstStation = NextEnabledStation(page_.stations, -1);
    const auto unlock = [&] {
        RunControls u = controls_;
        u.lapseLocked = false;
        setControls(u);
    };
    if (st_.firstStation > 7) {
        // Only a hand-edited stations.dat disables every station: the list refuses it.
        services_.dialogs.tell(kCannotDisableAll);
        unlock();
        return;
    }
    st_.stationIndex = st_.firstStation;
    view.liveCleared();
    view.timeLabel("00:00");
    view.reportBinsReset(page_.lapseText);
    view.progress(0, 60 * lapse);

    const auto answer = services_.dialogs.input(store::BaseNamePrompt(page_.cycle),
                                                store::BaseNameTitle(page_.cycle, st_.projectName));
    const store::BaseNameEntry entry = store::CheckBaseName(answer.value_or(""));
    if (entry.cancelled) {
        unlock();
        if (page_.cycle) {
            RunControls b = controls_;
            b.screenBack = true;
            setControls(b);
        }
        return;
    }
    if (entry.trimmed && services_.dialogs.ask(entry.trimmedMessage, platform::Buttons::OkCancel) ==
                             platform::Answer::Cancel) {
        unlock();
        return;
    }
    st_.baseName = entry.name;
    if (page_.cycle) {
        st_.cycleNumber = 1;
        st_.cycleMode = true;
    }
    st_.acquiring = true;
    services_.device.setLight(page_.lightLevel);
    if (!waitStill(1000, gen)) {
        return;
    }
    c = controls_;
    c.stationList = false;
    c.acquisitionListVisible = true;
    setControls(c);
    view.acquisitionsCleared();
    services_.device.moveToStation(st_.stationIndex);
    if (gen != generation_) {
        return;
    }
    c = controls_;
    c.stationButtons = false;
    c.projectControls = false;
    setControls(c);
    st_.showFirstFrame = true;
    startStation(composeName(st_.stationIndex), true);
    if (gen != generation_) {
        return;
    }
    // The project keeps a started run's stations and setup as the next run's defaults; a
    // failed save is told and ends the run as a failed start does.
    if (failure_.empty()) {
        store::SetupToSave setup = page_.setup;
        setup.microbeam = page_.microbeam;
        if (!saved(SaveRunChoices(projectFolder(), page_.stations, setup))) {
            return;
        }
    }
    c = controls_;
    c.plateNamesVisible = false;
    setControls(c);
}

void RunController::fail(const std::string& message) {
    failure_ = message;
    util::Log(util::LogLevel::Error, "run", message);
    services_.dialogs.tell(message);
}

bool RunController::saved(const util::Status& status) {
    if (!status) {
        services_.view.buttonCaption("Stop");
        fail(status.error());
    }
    return status.ok();
}

void RunController::startStation(const std::string& name, bool connectFirst) {
    const unsigned gen = generation_;
    auto& view = services_.view;
    auto& clock = services_.clock;
    const std::string& address = services_.app.link.deviceAddress;

    const int xs = WholeField(page_.xs), xe = WholeField(page_.xe);
    const int ys = WholeField(page_.ys), ye = WholeField(page_.ye);
    double mm = util::LeadingNumber(page_.mm);
    if (!training::PlateSizeInRange(mm)) {
        page_.mm = "35";
        mm = 35;
    }
    if (connectFirst) {
        view.message("Connecting to " + address + "...", true);
        if (!waitStill(1000, gen)) {
            return;
        }
        if (services_.device.checkDeviceStatus() != 1) {
            view.message("", false);
            view.buttonCaption("Stop");
            fail(kConnectionError);
            return;
        }
        if (!waitStill(200, gen)) {
            return;
        }
        services_.device.setLight(page_.lightLevel, LightWord::RunStart);
        view.message("SETTING IR LIGHT...", true);
        if (!waitStill(200, gen)) {
            return;
        }
    }
    if (page_.blue == BlueMode::PreStimulus10s) {
        services_.device.setBlueLight(true);
        if (serial()) {
            view.message("TURNING ON BLUE LIGHT...", true);
        }
        const long long t0 = clock.nowMs();
        while (clock.nowMs() - t0 < 10000) {
            view.message("Blue Light Pulse " + std::to_string((clock.nowMs() - t0) / 1000) + "s",
                         true);
            if (!waitStill(100, gen)) {
                return;
            }
        }
        services_.device.setBlueLight(false);
        if (serial()) {
            view.message("TURNING OFF BLUE LIGHT...", true);
        }
    }
    if (!waitStill(200, gen)) {
        return;
    }
    services_.device.setBlueLight(page_.blue == BlueMode::On);
    if (page_.blue == BlueMode::On && serial()) {
        view.message("TURNING ON BLUE LIGHT...", true);
    }
    if (!waitStill(200, gen)) {
        return;
    }

    RunControls c = controls_;
    c.reportFrameVisible = false;
    c.estimateVisible = true;
    setControls(c);
    view.message("", false);
    const std::string clean = store::NameCharFilter(name);
    view.estimateLabel("Acq_Name: [" + clean + "]");
    const std::string folderName = util::FormatNamePrefix(clock.localNow()) + clean;
    view.acquisitionAdded(folderName);

    st_.microbeamMode = page_.microbeam;
    auto folder = store::CreateAcquisitionFolder(services_.installFolder, st_.projectName,
                                                 folderName, st_.microbeamMode);
    if (!folder) {
        view.buttonCaption("Stop");
        fail(folder.error());
        return;
    }
    st_.acquisitionFolder = *folder;
    util::Log(util::LogLevel::Info, "run",
              "station " + std::to_string(st_.stationIndex) + " into " + *folder);
    store::SetupToSave setup = page_.setup;
    setup.microbeam = st_.microbeamMode;
    // The station does not start on a half-written folder.
    if (!saved(SaveRunChoices(*folder, page_.stations, setup))) {
        return;
    }

    view.buttonCaption("Stop");
    c = controls_;
    c.cycleFieldsLocked = true;
    c.lapseLocked = true;
    c.cycleCheck = false;
    st_.acquiring = true;

    st_.pxPerMmX = (xe - xs) / mm;
    st_.pxPerMmY = (ye - ys) / mm;
    tracking::StartLiveRecording(rec_, *folder, st_.pxPerMmX, st_.pxPerMmY);
    c.resultsVisible = true;
    c.reportButton = true;
    c.pageBack = false;
    setControls(c);
    view.livePrepared(std::sqrt(double(xe - xs) * (xe - xs) + double(ye - ys) * (ye - ys)) / 3);
    view.progress(0, 60 * LapseMinutes(page_.lapseText));
    st_.lastTracked = 0;

    const StationStart files{services_.installFolder, projectFolder(), *folder, address};
    if (!saved(SaveStationSettings(files, {st_.projectName, page_.trainingLabel, page_.lightLevel,
                                           page_.fieldSeparator})) ||
        !saved(ResetTrackingLogs(clock, *folder))) {
        return;
    }
    if (gen != generation_) {
        return;
    }

    auto options = training::DetectorArgs(*folder);
    if (!options) {
        // Without a parameter set the detector cannot run: the station is not started.
        fail(options.error());
        return;
    }
    st_.detectorOptions = *options;
    st_.lastConverted = 0;
    st_.lastDetected = 0;
    st_.block = 1;
    st_.blockPending = false;
    st_.lastBlockFrame = 0;
    finishing_ = false;
    detectionStartMs_ = 0;

    if (!waitStill(500, gen)) {
        return;
    }
    st_.startMs = clock.nowMs();
    st_.lastProcessingMs = st_.startMs;
    if (st_.cycleNumber <= 1 && st_.stationIndex == st_.firstStation) {
        st_.cycleReferenceMs = st_.startMs;
    }
    if (!saved(SaveRunData(files, util::FormatSlashDateTime(clock.localNow()), page_.lapseText,
                           st_.microbeamMode))) {
        return;
    }
    if (!waitStill(100, gen)) {
        return;
    }
    if (serial()) {
        startTool("linkport",
                  {"COM" + std::to_string(services_.app.link.comPort),
                   device::AutoCaptureCommand(CaptureFrameCount(LapseMinutes(page_.lapseText))),
                   "-d" + *folder},
                  platform::WindowStyle::Minimized);
    } else {
        startTool("chronist", {*folder}, platform::WindowStyle::Minimized);
    }
    if (!waitStill(100, gen)) {
        return;
    }
    setTimer(acq_, true, kAcqIntervalMs);
    setTimer(poll_, !page_.rtOff, kPipelinePollMs);
    view.stationStarted(st_.stationIndex, *folder);
}

RunController::~RunController() {
    if (phase() != RunPhase::Idle) {
        endProcesses();
    }
}

void RunController::endProcesses() {
    // Only the processes this run started, never others of the same name.
    services_.processes.endStarted(captureProgram());
    for (const char* tool : kToolNames) {
        services_.processes.endStarted(tool);
    }
    services_.processes.endStarted(
        platform::NativeScriptDialect() == platform::ScriptDialect::WindowsBatch ? "cmd" : "sh");
}

void RunController::nextStation() {
    const unsigned gen = generation_;
    auto& view = services_.view;
    advancing_ = true;
    // The station's series is complete: its capture must not go on while the carousel
    // turns (and over a serial link it must free the port for the next commands).
    services_.processes.endStarted(captureProgram());
    st_.stationIndex = NextEnabledStation(page_.stations, st_.stationIndex);
    if (st_.stationIndex <= 7) {
        services_.device.moveToStation(st_.stationIndex);
        if (!waitStill(1000, gen)) {
            return;
        }
        view.estimateLabel("setting station #" + std::to_string(st_.stationIndex + 1));
        services_.device.connectDevice(3);
        const std::string name = composeName(st_.stationIndex);
        if (!waitStill(500, gen)) {
            return;
        }
        st_.showFirstFrame = true;
        advancing_ = false;
        startStation(name, false);
        return;
    }
    services_.device.moveToStation(4);
    services_.device.park();
    advancing_ = false;
    if (gen != generation_) {
        return;
    }
    if (st_.cycleMode) {
        endCycle();
        view.timeLabel("End Cycle#" + std::to_string(st_.cycleNumber));
        setTimer(cycle_, true, kCycleIntervalMs);
    } else {
        stopRun();
        view.timeLabel("Ended");
    }
}

void RunController::endCycle() {
    auto& clock = services_.clock;
    services_.view.buttonCaption("Stop Cycles");
    RunControls c = controls_;
    c.pageBack = true;
    setControls(c);
    setTimer(acq_, false, kAcqIntervalMs);
    setTimer(poll_, false, kPipelinePollMs);
    st_.acquiring = false;
    finishing_ = false;
    endProcesses();
    clock.wait(500);
    endProcesses();
    if (page_.blue == BlueMode::On) {
        // The camera's control page is told twice.
        services_.device.setBlueLight(false);
        clock.wait(100);
        if (!serial()) {
            services_.device.setBlueLight(false);
        }
    }
    c = controls_;
    c.lightStimulus = true;
    setControls(c);
    if (!st_.acquisitionFolder.empty()) {
        store::PurgeGrayFrames(st_.acquisitionFolder, services_.app.link.deviceAddress);
    }
}

void RunController::stopRun() {
    if (stopping_) {
        return;
    }
    stopping_ = true;
    util::Log(util::LogLevel::Info, "run", "stopped");
    ++generation_;
    auto& clock = services_.clock;
    RunControls c = controls_;
    c.stationButtons = true;
    c.projectControls = true;
    c.stationList = true;
    c.pageBack = true;
    c.cycleFieldsLocked = false;
    c.lapseLocked = false;
    c.cycleCheck = true;
    c.screenBack = true;
    setControls(c);
    services_.view.buttonCaption("Start");
    setTimer(acq_, false, kAcqIntervalMs);
    setTimer(cycle_, false, kCycleIntervalMs);
    setTimer(poll_, false, kPipelinePollMs);
    st_.cycleMode = false;
    st_.cycleNumber = 0;
    st_.acquiring = false;
    halted_ = false;
    finishing_ = false;
    advancing_ = false;
    endProcesses();
    clock.wait(500);
    endProcesses();
    c = controls_;
    c.lightStimulus = true;
    setControls(c);
    if (!st_.acquisitionFolder.empty()) {
        store::PurgeGrayFrames(st_.acquisitionFolder, services_.app.link.deviceAddress);
    }
    if (page_.blue == BlueMode::On) {
        clock.wait(100);
        services_.device.setBlueLight(false);
        if (!serial()) {
            clock.wait(100);
            services_.device.setBlueLight(false); // the camera's control page is told twice
        }
    }
    clock.wait(100);
    if (serial()) {
        services_.device.endCapture();
        clock.wait(100);
    }
    services_.device.park();
    clock.wait(100);
    services_.device.setLight(0);
    clock.wait(100);
    stopping_ = false;
    services_.view.runEnded();
}

bool RunController::pageBack() {
    if (st_.acquiring) {
        if (services_.dialogs.ask("Stop Acquisition?", platform::Buttons::YesNo) !=
            platform::Answer::Yes) {
            return false;
        }
        RunControls c = controls_;
        c.estimateVisible = false;
        setControls(c);
        stopRun();
    }
    RunControls c = controls_;
    c.projectControls = true;
    c.plateNamesVisible = false;
    c.estimateVisible = false;
    c.acquisitionListVisible = false;
    c.reportFrameVisible = false;
    c.resultsVisible = false;
    setControls(c);
    st_.lastTracked = 0;
    services_.view.timeLabel("00:00");
    return true;
}

// ---------------------------------------------------------------------------------------
// Fields

void RunController::cycleChecked(bool checked) {
    page_.cycle = checked;
    RunControls c = controls_;
    c.estimateVisible = checked;
    setControls(c);
    if (checked) {
        services_.view.estimateLabel(estimate());
        return;
    }
    services_.view.estimateLabel("");
    setTimer(cycle_, false, kCycleIntervalMs);
    st_.cycleMode = false;
    st_.cycleNumber = 0;
    page_.rtOff = false;
}

void RunController::periodLostFocus() {
    const PeriodRule rule =
        ApplyPeriodRule(page_.periodText, page_.lapseText, page_.stations, page_.rtOff);
    page_.periodText = rule.periodText;
    if (rule.checkRtOff) {
        page_.rtOff = true;
        services_.dialogs.tell(kLongCycleMessage);
    }
    services_.view.estimateLabel(estimate());
}

void RunController::cyclesLostFocus() {
    page_.cyclesText = ApplyCycleCountRule(page_.cyclesText);
    services_.view.estimateLabel(estimate());
}

void RunController::lapseLostFocus() {
    services_.view.estimateLabel(estimate());
}

std::string RunController::estimate() const {
    return EstimateText(page_.lapseText, page_.cyclesText, page_.periodText, page_.stations);
}

// ---------------------------------------------------------------------------------------
// Timers

long long RunController::fireDueTimers() {
    const auto nextDue = [this] {
        long long next = -1;
        for (const RunTimer* t : {&poll_, &acq_, &cycle_}) {
            if (t->enabled && (next < 0 || t->dueMs < next)) {
                next = t->dueMs;
            }
        }
        return next;
    };
    if (inTick_) {
        return nextDue();
    }
    inTick_ = true;
    const auto fire = [this](RunTimer& t, void (RunController::*tick)()) {
        if (t.enabled && t.dueMs <= services_.clock.nowMs()) {
            t.dueMs = services_.clock.nowMs() + t.intervalMs;
            (this->*tick)();
        }
    };
    fire(poll_, &RunController::pipelinePoll);
    fire(acq_, &RunController::acqTick);
    fire(cycle_, &RunController::cycleTick);
    inTick_ = false;
    return nextDue();
}

void RunController::halt(const std::string& cause) {
    setTimer(acq_, false, kAcqIntervalMs);
    setTimer(poll_, false, kPipelinePollMs);
    halted_ = true;
    // The operator and the log learn what failed, not only that something did.
    failure_ = std::string(kProcessingError) + ": " + cause;
    util::Log(util::LogLevel::Error, "run", failure_);
    services_.dialogs.tell(failure_);
}

void RunController::pipelinePoll() {
    if (!st_.acquiring || halted_) {
        setTimer(poll_, false, kPipelinePollMs);
        return;
    }
    if (auto done = pipelineStep(); !done) {
        halt(done.error());
    }
}

void RunController::acqTick() {
    if (!st_.acquiring || halted_) {
        setTimer(acq_, false, acq_.intervalMs);
        return;
    }
    util::Status done = pipelineStep();
    if (done) {
        try {
            stationProgress();
        } catch (const std::exception& e) {
            done = util::MakeError(e.what()); // as in the pipeline step
        }
    }
    if (!done) {
        halt(done.error());
    }
}

util::Status RunController::pipelineStep() {
    if (!page_.rtOff) {
        const std::string prefix =
            store::FramePrefix(st_.acquisitionFolder, services_.app.link.deviceAddress);
        util::Status done;
        try {
            done = st_.microbeamMode ? microbeamStep(prefix) : trackingStep(prefix);
        } catch (const std::exception& e) {
            // Only the library throws here (memory, file system); the run halts with its word.
            done = util::MakeError(e.what());
        }
        if (!done) {
            return done;
        }
    }
    if (services_.clock.nowMs() - st_.lastProcessingMs > 60000 && st_.lastTracked > 1) {
        st_.lastTracked = 300;
    }
    return {};
}

util::Status RunController::trackingStep(const std::string& prefix) {
    auto& clock = services_.clock;
    const unsigned gen = generation_;
    const int n = store::NextFrameIndex(prefix, st_.lastConverted, "jpg");
    if (n > 0 && st_.showFirstFrame) {
        CopyPreview(prefix + std::to_string(n) + ".jpg", services_.installFolder);
        if (!waitStill(200, gen)) {
            return {};
        }
        clock.pumpEvents();
        if (gen != generation_) {
            return {};
        }
        services_.view.previewChanged();
        st_.showFirstFrame = false;
    }
    if (st_.lastConverted < n) {
        const std::string frame = prefix + std::to_string(n);
        startTool("picdec", {"-grayscale", "-outfile", frame + ".pgm", frame + ".jpg"});
        st_.lastConverted = n;
    }
    const int m = store::NextFrameIndex(prefix, st_.lastDetected, "pgm");
    // One detector at a time: each appends its frame's block, and the tracker needs the
    // blocks in frame order. A detector that failed leaves no block; the next one starts
    // after a grace time.
    const bool detectorFree = st_.lastDetected == 0 || rec_.lastTrackedFrame >= st_.lastDetected ||
                              clock.nowMs() - detectionStartMs_ >= kDetectionGraceMs;
    if (st_.lastDetected < m && detectorFree) {
        st_.lastProcessingMs = clock.nowMs();
        detectionStartMs_ = st_.lastProcessingMs;
        std::vector<std::string> args{prefix + std::to_string(m) + ".pgm"};
        for (auto& w : SplitWords(st_.detectorOptions)) {
            args.push_back(std::move(w));
        }
        if (page_.roundShape) {
            args.push_back("-cp28662");
        }
        args.push_back("-ti" + std::to_string(m));
        startTool("blobscan", std::move(args));
        st_.lastDetected = m;
    }
    auto step = tracking::TrackNextFrame(rec_, page_.maxTravel, canvas_);
    if (!step) {
        return util::MakeError(step.error());
    }
    if (step->frame >= 0) {
        st_.lastTracked = step->frame;
        services_.view.frameLabel(step->frameLabel);
        if (rec_.figures.hasParticle) {
            services_.view.particleLabel(std::to_string(rec_.figures.particle));
        }
        services_.view.liveUpdated(rec_);
        std::error_code ec;
        fs::remove(util::PathFromUtf8(prefix + std::to_string(step->frame) + ".pgm"), ec);
    }
    return {};
}

util::Status RunController::microbeamStep(const std::string& prefix) {
    const int width = services_.app.imageWidth;
    const int height = services_.app.imageHeight;
    const int reduction = width == 1600 ? 8 : width == 1024 ? 4 : 0;
    if (reduction == 0) {
        return util::MakeError("frame width " + std::to_string(width) + " has no reduction");
    }
    const unsigned gen = generation_;
    const int n = store::NextFrameIndex(prefix, st_.lastConverted, "jpg");
    if (n > 0) {
        st_.lastConverted = n;
        if (st_.showFirstFrame) {
            CopyPreview(prefix + std::to_string(n) + ".jpg", services_.installFolder);
            if (!waitStill(200, gen)) {
                return {};
            }
            services_.view.previewChanged();
            st_.showFirstFrame = false;
        }
    }
    services_.view.frameLabel(std::to_string(st_.lastConverted));
    if (n > 0 && 10 * st_.block < n) {
        st_.lastProcessingMs = services_.clock.nowMs();
        const auto scaled = [&](const std::string& field, double factor) {
            return static_cast<int>(std::floor(WholeField(field) * factor / reduction));
        };
        BlockBatchInput in;
        in.picdec = util::JoinPath(services_.installFolder, platform::ExecutableName("picdec"));
        in.beamgrid = util::JoinPath(services_.installFolder, platform::ExecutableName("beamgrid"));
        in.prefix = prefix;
        in.reduction = reduction;
        in.xs = scaled(page_.xs, width / 1600.0);
        in.xe = scaled(page_.xe, width / 1600.0);
        in.ys = scaled(page_.ys, height / 1200.0);
        in.ye = scaled(page_.ye, height / 1200.0);
        in.block = st_.block;
        in.exists = Exists;
        const platform::ScriptDialect dialect = platform::NativeScriptDialect();
        const BlockBatch batch = BuildBlockBatch(in, st_.lastBlockFrame);
        st_.lastBlockFrame = batch.lastBlockFrame;
        const std::string script =
            util::JoinPath(st_.acquisitionFolder, "micro", BlockBatchFileName(dialect));
        if (auto written = platform::WriteScript(script, batch.script, dialect); !written) {
            return written;
        }
        const platform::CommandLine run =
            platform::ScriptCommand(script, services_.installFolder, dialect);
        services_.processes.start(run);
        st_.block += 1;
        st_.blockPending = true;
    } else if (st_.blockPending) {
        const std::string picture = util::JoinPath(st_.acquisitionFolder, "micro",
                                                   "m" + std::to_string(st_.block - 1) + ".bmp");
        if (Exists(picture)) {
            services_.view.blockPicture(picture);
            services_.view.particleLabel(
                std::to_string(analysis::MicrobeamActivityTotal(st_.acquisitionFolder)));
            st_.blockPending = false;
        }
    }
    if (st_.block > 30) {
        st_.lastTracked = 300;
    }
    // Once the blocks cover every frame the lapse can bring and the last picture is in,
    // the station's processing is complete (the same rule as 30 blocks for five minutes,
    // for every lapse).
    const double lapseSeconds = 60 * LapseMinutes(page_.lapseText);
    if (!st_.blockPending && 10.0 * st_.block >= lapseSeconds && st_.lastTracked < lapseSeconds) {
        st_.lastTracked = static_cast<long>(std::ceil(lapseSeconds));
    }
    return {};
}

void RunController::stationProgress() {
    auto& clock = services_.clock;
    auto& view = services_.view;
    const long long elapsedMs = clock.nowMs() - st_.startMs;
    const long long elapsed = util::RoundToInteger(static_cast<double>(elapsedMs) / 1000.0);
    const double lapseSeconds = 60 * LapseMinutes(page_.lapseText);
    if (static_cast<double>(elapsed) < lapseSeconds) {
        view.timeLabel(ClockText(elapsedMs));
        view.progress(elapsed, lapseSeconds);
        finishing_ = false;
        setTimer(acq_, true, kAcqIntervalMs);
        return;
    }
    bool keepFinishing = page_.rtOff ? static_cast<double>(elapsed) < 1.1 * lapseSeconds
                                     : static_cast<double>(st_.lastTracked) < lapseSeconds;
    // Processing that can never reach the lapse (a microbeam lapse over five minutes, a
    // stalled detector) ends the station a minute after the last new work.
    if (keepFinishing && !page_.rtOff && clock.nowMs() - st_.lastProcessingMs > 60000) {
        keepFinishing = false;
    }
    if (keepFinishing) {
        view.progress(elapsed, lapseSeconds);
        finishing_ = true;
        setTimer(acq_, true, kFinishIntervalMs);
        view.timeLabel(st_.cycleMode ? "End Sta#" + std::to_string(st_.stationIndex + 1)
                                     : "Ending...");
        return;
    }
    view.progress(elapsed, lapseSeconds);
    setTimer(acq_, false, kAcqIntervalMs);
    setTimer(poll_, false, kPipelinePollMs);
    finishing_ = false;
    advancing_ = true;
    view.stationFinished(st_.stationIndex, st_.acquisitionFolder);
    const unsigned gen = generation_;
    if (!waitStill(1000, gen)) {
        return;
    }
    nextStation();
}

void RunController::cycleTick() {
    auto& clock = services_.clock;
    auto& view = services_.view;
    const double cycles = util::LeadingNumber(page_.cyclesText);
    if (st_.cycleMode && st_.cycleNumber < cycles) {
        const long long due =
            st_.cycleReferenceMs +
            static_cast<long long>(st_.cycleNumber * util::LeadingNumber(page_.periodText) * 60000);
        if (clock.nowMs() >= due) {
            st_.keepAliveTicks = 0;
            st_.cycleNumber += 1;
            view.estimateLabel("starting cycle #" + std::to_string(st_.cycleNumber));
            if (st_.acquiring) {
                return;
            }
            const unsigned gen = generation_;
            if (!serial() && page_.autoconnect) {
                view.estimateLabel("Setting Wifi " + page_.network);
                services_.device.joinWifi(page_.network);
                if (!waitStill(2000, gen)) {
                    return;
                }
                view.estimateLabel("WiFi=" + page_.network);
                clock.pumpEvents();
                if (!waitStill(2000, gen)) {
                    return;
                }
            }
            view.estimateLabel("starting cycle #" + std::to_string(st_.cycleNumber));
            // Every cycle records the enabled stations in order from the first one.
            services_.device.moveToStation(st_.firstStation);
            if (!waitStill(200, gen)) {
                return;
            }
            st_.stationIndex = st_.firstStation;
            const std::string name = composeName(st_.stationIndex);
            services_.device.connectDevice(3);
            if (!waitStill(500, gen)) {
                return;
            }
            setTimer(cycle_, false, kCycleIntervalMs);
            st_.showFirstFrame = true;
            startStation(name, false);
        } else if (!st_.acquiring) {
            view.estimateLabel(NextCycleText(due - clock.nowMs()));
            st_.keepAliveTicks += 1;
            if (st_.keepAliveTicks > 59) {
                st_.keepAliveTicks = 0;
                services_.device.keepAlive();
            }
        }
        return;
    }
    st_.keepAliveTicks = 0;
    // The natural end of all cycles returns to the full idle state, with the IR light off,
    // so an unattended instrument is not left lit.
    if (st_.cycleMode) {
        stopRun();
    }
    view.estimateLabel("end of cycles");
    st_.cycleMode = false;
    setTimer(cycle_, false, kCycleIntervalMs);
    RunControls c = controls_;
    c.cycleFieldsLocked = false;
    c.lapseLocked = false;
    c.cycleCheck = true;
    setControls(c);
    view.buttonCaption("Start");
}

} // namespace nd::acquisition
