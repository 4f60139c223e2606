/*
 * Drives one recording run over up to eight stations: it moves the carousel, sets the lights,
 * launches the capture program and steps the image pipeline. Control passes from pressPlay through
 * startRun to startStation, then to timer ticks, where stationProgress decides when a station is
 * over and nextStation goes on, ends the cycle or stops the run. Between cycles cycleTick waits
 * for the due time and starts again at the first station. Waits can let a stop in, so a sequence
 * remembers generation_ and returns at once when it has changed; stopRun has by then reset the
 * state and the controls.
 */
#include "acquisition/run/run_controller.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "acquisition/run/run_fields.h"
#include "acquisition/run/station_files.h"
#include "device/commands.h"
#include "platform/batch_script.h"
#include "store/acquisition_store.h"
#include "store/names.h"
#include "store/run_marks.h"
#include "tracking/training_fit.h"
#include "training/detection_params.h"
#include "util/datetime.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::acquisition {

namespace {

// The image tools a run starts; a stop ends the ones still running.
const char* const kToolNames[] = {"picdec", "blobscan", "beamgrid"};

// "hh:mm.ss" of an elapsed time.
std::string ClockText(long long ms) {
    // Seconds are cut, not rounded, and hours are not wrapped into days: 3,725,900 ms is 3725 s
    // and reads "01:02.05".
    const long long s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

int WholeField(const std::string& text) {
    return static_cast<int>(util::RoundToInteger(util::LeadingNumber(text)));
}

} // namespace

// pipeline_ is built from members of services_, because the parameter has been moved from by then;
// services_ must therefore stay declared before pipeline_ in the class.
RunController::RunController(RunServices services)
    : services_(std::move(services)),
      pipeline_({services_.clock, services_.processes, services_.view, services_.app,
                 services_.installFolder}) {
    for (int i = 0; i < 8; ++i) {
        page_.stations[static_cast<size_t>(i)] = store::DefaultStationEntry(i + 1);
    }
}

// The order of the tests matters. A halted run and one moving between stations both still have
// st_.acquiring set, so testing that first would report them as Recording. Waiting is what remains
// when a cycle run has no station in progress.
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

// endProcesses and nextStation end the capture by this name, so it has to match the tool that
// startStation launches for the same kind of link.
std::string RunController::captureProgram() const {
    return serial() ? "linkport" : "chronist";
}

std::string RunController::projectFolder() const {
    return store::ProjectPath(services_.installFolder, st_.projectName);
}

// Returns false when stopRun advanced generation_ during the wait. The caller must then return
// without touching state or device, since the run it belonged to is over. The generation passed in
// has to be read at the start of the sequence, not just before the wait.
bool RunController::waitStill(int ms, unsigned generation) {
    services_.clock.wait(ms);
    return generation == generation_;
}

// Replaces the whole set, so callers copy controls_, change a few flags and hand the copy back.
// After a wait the copy has to be taken again, or changes made meanwhile would be overwritten.
void RunController::setControls(const RunControls& c) {
    controls_ = c;
    services_.view.controlsChanged();
}

// The due time moves only when the timer is switched on or its interval changes. stationProgress
// can thus ask for the same running timer on each tick without pushing the next one back. The
// change has to be worked out before the fields are overwritten.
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

// Base name "wt" and label "S1" give "wt_S1"; in cycle mode a suffix from the current cycle number
// and the period text follows. cycleMode and cycleNumber must be up to date before the call, or
// the name belongs to the wrong cycle.
std::string RunController::composeName(int stationIndex) const {
    std::string name = st_.baseName + "_" + st_.stationLabel[stationIndex];
    if (st_.cycleMode) {
        name += CycleSuffix(st_.cycleNumber, page_.periodText);
    }
    return name;
}

bool RunController::startTool(const std::string& tool, std::vector<std::string> args,
                              platform::WindowStyle style) {
    return StartInstalledTool(services_.processes, services_.installFolder, tool, std::move(args),
                              style);
}

// ---------------------------------------------------------------------------------------
// Start, stop and the page's buttons

void RunController::pressPlay() {
    // Cycle mode counts as running even while no station records, and a halted run still needs its
    // cleanup, so a press in any of these states stops instead of starting.
    if (st_.acquiring || st_.cycleMode || halted_) {
        stopRun();
        return;
    }
    if (starting_) {
        return; // a second press while the start sequence waits
    }
    // Covers the early part of startRun, with its Wi-Fi wait and name prompt, when st_.acquiring
    // is not yet set. Once it is set, a press takes the stop branch above even though startRun has
    // not returned.
    starting_ = true;
    startRun();
    starting_ = false;
}

// Refusals before st_.acquiring is set have to undo the lapse lock themselves. After that point a
// changed generation means stopRun has already released the controls, so the function just
// returns.
void RunController::startRun() {
    const unsigned gen = generation_;
    auto& view = services_.view;
    const double lapse = LapseMinutes(page_.lapseText);
    // The limit is 24 hours in minutes; exactly 1440 is accepted. It is tested before anything is
    // changed, so a refusal leaves nothing to undo.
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

    // Labels are copied for the run, and composeName uses these copies. The choice of the next
    // station does not: nextStation asks page_.stations again.
    for (int i = 0; i < 8; ++i) {
        st_.stationLabel[i] = StationLabel(page_.stations[static_cast<size_t>(i)]);
        st_.stationEnabled[i] = StationEnabled(page_.stations[static_cast<size_t>(i)]);
    }
    // Starting from -1 makes index 0 the first candidate; a result above 7 means no station is
    // enabled.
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
    // Progress is counted in seconds against the lapse in minutes: a lapse of 5 gives a range of 0
    // to 300.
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
    // Set before composeName is called below, so that the first cycle's folders already carry the
    // cycle suffix.
    if (page_.cycle) {
        st_.cycleNumber = 1;
        st_.cycleMode = true;
    }
    // From here the run counts as active: a further press goes to stopRun, which changes the
    // generation that the checks below compare.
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
    // startStation returns nothing; a failure shows in failure_, which was cleared at the top of
    // this function and is tested before the run's choices are saved to the project.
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

// Done at most once for each controller, and the flag is set before the search, so later runs skip
// it even when nothing was found. startStation calls it once the device has answered and before it
// marks its own new folder as running.
void RunController::secureAfterCutOff() {
    if (cutOffChecked_) {
        return;
    }
    cutOffChecked_ = true;
    const auto cutOff = store::FindCutOffAcquisitions(services_.installFolder);
    if (cutOff.empty()) {
        return;
    }
    // A run that was cut off may have left the instrument capturing, its blue light on and
    // the carousel anywhere: it is brought to rest as Stop does before anything else.
    auto& device = services_.device;
    if (serial()) {
        (void)device.endCapture();
    }
    const bool safe =
        device.setBlueLight(false) == 1 && device.park() == 1 && device.setLight(0) == 1;
    std::string folders;
    for (const auto& f : cutOff) {
        folders += (folders.empty() ? "" : ", ") + f;
    }
    util::Log(safe ? util::LogLevel::Warning : util::LogLevel::Error, "run",
              "cut off before: " + folders + "; lights off and carousel parked" +
                  (safe ? "" : ", but the instrument did not take every command"));
}

// Only a folder still marked Running is changed. That makes a second call harmless: stopRun may
// come after a station has ended, or while st_.acquisitionFolder still names a folder of an
// earlier run. A failed write is logged and does not interrupt the caller.
void RunController::markStation(store::RunMark mark) {
    if (st_.acquisitionFolder.empty()) {
        return;
    }
    const auto state = store::ReadRunState(st_.acquisitionFolder);
    if (!state || state->mark != store::RunMark::Running) {
        return;
    }
    if (auto s = store::MarkAcquisition(st_.acquisitionFolder, mark); !s) {
        util::Log(util::LogLevel::Error, "run", s.error());
    }
}

void RunController::fail(const std::string& message) {
    failure_ = message;
    util::Log(util::LogLevel::Error, "run", message);
    services_.dialogs.tell(message);
}

// Tells a failure and passes the result on so that callers can return. st_.acquiring is left as it
// is, which is why the caption becomes "Stop": the next press goes through stopRun and brings the
// instrument to rest.
bool RunController::saved(const util::Status& status) {
    if (!status) {
        services_.view.buttonCaption("Stop");
        fail(status.error());
    }
    return status.ok();
}

// Prepares and launches one station. The folder, its running mark, the settings and the pipeline
// come first, then the capture program, and the timers last, so no tick can meet a half-prepared
// station. connectFirst is true for the first station of a run; nextStation and cycleTick connect
// to the device themselves and pass false.
void RunController::startStation(const std::string& name, bool connectFirst) {
    const unsigned gen = generation_;
    auto& view = services_.view;
    auto& clock = services_.clock;
    const std::string& address = services_.app.link.deviceAddress;

    const int xs = WholeField(page_.xs), xe = WholeField(page_.xe);
    const int ys = WholeField(page_.ys), ye = WholeField(page_.ye);
    double mm = util::LeadingNumber(page_.mm);
    // A plate size out of range is replaced by 35 on the page as well, so the field shows the
    // value that the scale below is computed with.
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
        secureAfterCutOff();
        if (!waitStill(200, gen)) {
            return;
        }
        // Has to follow secureAfterCutOff, which may have just switched this light off.
        services_.device.setLight(page_.lightLevel, LightWord::RunStart);
        view.message("SETTING IR LIGHT...", true);
        if (!waitStill(200, gen)) {
            return;
        }
    }
    // This does not depend on connectFirst, so the pulse is given before each station, not just at
    // the start of the run.
    if (page_.blue == BlueMode::PreStimulus10s) {
        services_.device.setBlueLight(true);
        if (serial()) {
            view.message("TURNING ON BLUE LIGHT...", true);
        }
        const long long t0 = clock.nowMs();
        // Waits in steps of 100 ms instead of one of 10 s, so the seconds shown keep counting and
        // a stop is noticed within a step. The end is taken from the clock, so slow steps do not
        // lengthen the pulse by their sum.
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
    // Sent in every blue mode, not just On, so the light is put explicitly into the state this
    // station needs, whatever the station before it used.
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
    // The filtered name is used for both the label and the folder; the folder name also gets a
    // prefix made from the local time.
    const std::string clean = store::NameCharFilter(name);
    view.estimateLabel("Acq_Name: [" + clean + "]");
    const std::string folderName = util::FormatNamePrefix(clock.localNow()) + clean;
    view.acquisitionAdded(folderName);

    // Fixed for the station here. The later steps read this copy, so changing the page's option
    // while recording does not switch the mode of a station under way.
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
    // Marked running before anything is recorded into it: if this program dies, the next
    // start finds the folder and finishes it.
    if (!saved(store::MarkAcquisition(*folder, store::RunMark::Running))) {
        return;
    }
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
    // Already set on a run's first station, but endCycle clears it, so a station started by
    // cycleTick depends on this line.
    st_.acquiring = true;

    // Pixels per millimetre from the window and the plate size: 335 to 1170 over 35 mm gives 835 /
    // 35, about 23.86. The two axes are kept apart, as the window need not be square.
    st_.pxPerMmX = (xe - xs) / mm;
    st_.pxPerMmY = (ye - ys) / mm;
    pipeline_.prepare(*folder, st_.pxPerMmX, st_.pxPerMmY);
    c.resultsVisible = true;
    c.reportButton = true;
    c.pageBack = false;
    setControls(c);
    // The value passed is a third of the window's diagonal in pixels: 835 by 820 has a diagonal of
    // about 1170, which gives about 390.
    view.livePrepared(std::sqrt(double(xe - xs) * (xe - xs) + double(ye - ys) * (ye - ys)) / 3);
    view.progress(0, 60 * LapseMinutes(page_.lapseText));

    const StationStart files{services_.installFolder, projectFolder(), *folder, address};
    // The || stops at the first failure, so the tracking logs are not reset when the settings
    // could not be saved, and just one message is shown.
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
    finishing_ = false;

    if (!waitStill(500, gen)) {
        return;
    }
    // Time zero of the station: the pipeline and stationProgress both count from it. It is taken
    // after the pause above, shortly before the capture program is launched.
    st_.startMs = clock.nowMs();
    // Nothing of the pipeline runs before its timers start below: its counts start here.
    pipeline_.begin({*folder, st_.microbeamMode, *options}, st_.startMs);
    // Set once in a run, at the first station of the first cycle. cycleTick computes later start
    // times from it, so delays in one cycle do not add up in the next. Without cycles the number
    // is 0, which passes the test too.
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
    // With rtOff set the polling timer stays off, but the pipeline is still stepped, because
    // acqTick calls it on its own ticks.
    setTimer(acq_, true, kAcqIntervalMs);
    setTimer(poll_, !page_.rtOff, kPipelinePollMs);
    view.stationStarted(st_.stationIndex, *folder);
}

// Ends the programs of a run still in progress but sends nothing to the device and writes no mark,
// so a station cut short this way keeps its running mark.
RunController::~RunController() {
    if (phase() != RunPhase::Idle) {
        endProcesses();
    }
}

// Besides the capture program and the image tools this ends the shell that runs batch scripts,
// which could otherwise go on to its next step. endCycle and stopRun call it twice, 500 ms apart,
// to cover what was still running after the first pass.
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
    // Keeps phase() at Advancing through the waits. The early returns below leave it set, which is
    // right only because the stopRun that changed the generation has already cleared it.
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
    // The last cycle comes through here as well. It is cycleTick that notices that no cycle is
    // left and then stops the run.
    if (st_.cycleMode) {
        endCycle();
        view.timeLabel("End Cycle#" + std::to_string(st_.cycleNumber));
        setTimer(cycle_, true, kCycleIntervalMs);
    } else {
        stopRun();
        view.timeLabel("Ended");
    }
}

// Unlike stopRun this keeps cycleMode, the cycle number and the reference time, and does not
// change the generation, so phase() becomes Waiting. It also leaves the light set by setLight
// alone: cycleTick starts the next station with connectFirst false, and that path does not set it
// again.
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
    // The waits below can let another press in; without this guard the shutdown would start again
    // inside itself.
    if (stopping_) {
        return;
    }
    stopping_ = true;
    util::Log(util::LogLevel::Info, "run", "stopped");
    // A station still recording ends here short of its lapse (an ended one keeps its mark).
    markStation(store::RunMark::Stopped);
    // Must come before the first wait here, so that a start or advance sequence suspended in a
    // wait finds a changed generation and gives up. The waits in this function do not check it,
    // because the shutdown has to run to its end.
    ++generation_;
    pipeline_.cancel();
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
    // The timers are off before the processes are ended, so that no tick during the waits launches
    // another tool.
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
    // Comes after endProcesses, since over a serial link the capture program has to release the
    // port before this command can be sent.
    if (serial()) {
        services_.device.endCapture();
        clock.wait(100);
    }
    services_.device.park();
    clock.wait(100);
    services_.device.setLight(0);
    clock.wait(100);
    // Cleared before the view is told, so a stop requested from that notification is not ignored.
    stopping_ = false;
    services_.view.runEnded();
}

// Returns false when the operator chooses to stay. Between cycles st_.acquiring is false, so no
// question is asked and the waiting cycle run carries on.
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
    pipeline_.forgetTracked();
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
    // Unticking also leaves cycle mode: the number goes back to 0, names lose their suffix, and
    // rtOff, which a long period may have switched on in periodLostFocus, is cleared.
    services_.view.estimateLabel("");
    setTimer(cycle_, false, kCycleIntervalMs);
    st_.cycleMode = false;
    st_.cycleNumber = 0;
    page_.rtOff = false;
}

// The rule may rewrite the period text and may ask for rtOff. It can switch rtOff on but not off,
// so shortening the period again leaves it set.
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
    // The earliest due time of the enabled timers on the service clock, or -1 when none is
    // enabled.
    const auto nextDue = [this] {
        long long next = -1;
        for (const RunTimer* t : {&poll_, &acq_, &cycle_}) {
            if (t->enabled && (next < 0 || t->dueMs < next)) {
                next = t->dueMs;
            }
        }
        return next;
    };
    // A tick can wait, and events handled in that wait may lead back here. The nested call fires
    // nothing and just reports the next due time, so ticks do not run inside one another.
    if (inTick_) {
        return nextDue();
    }
    inTick_ = true;
    const auto fire = [this](RunTimer& t, void (RunController::*tick)()) {
        if (t.enabled && t.dueMs <= services_.clock.nowMs()) {
            // The next due time is set before the tick runs, so that a change the tick makes to
            // its own timer stands. It counts from now: a timer that is three intervals late fires
            // once, not three times.
            t.dueMs = services_.clock.nowMs() + t.intervalMs;
            (this->*tick)();
        }
    };
    // Each timer is tested just before it fires, so when the poll halts the run and switches acq_
    // off, acqTick is not called in the same pass.
    fire(poll_, &RunController::pipelinePoll);
    fire(acq_, &RunController::acqTick);
    fire(cycle_, &RunController::cycleTick);
    inTick_ = false;
    return nextDue();
}

// Stops the station's timers but leaves st_.acquiring set and the capture program running; the
// cleanup waits for the operator's press, which goes to stopRun. halted_ is set before the message
// is shown, so a tick arriving meanwhile does no work.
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
    if (auto done = pipeline_.step(liveFields()); !done) {
        halt(done.error());
    }
}

void RunController::acqTick() {
    if (!st_.acquiring || halted_) {
        // Passes the timer's own interval, because acq_ may be running at the recording or at the
        // finishing rate.
        setTimer(acq_, false, acq_.intervalMs);
        return;
    }
    util::Status done = pipeline_.step(liveFields());
    if (done) {
        try {
            // This can reach through nextStation into startStation, so an exception while the next
            // station is being started halts the run here too.
            stationProgress();
        } catch (const std::exception& e) {
            done = util::MakeError(e.what()); // as in the pipeline step
        }
    }
    if (!done) {
        halt(done.error());
    }
}

// Read afresh for each pipeline step, so an edit of these page fields during recording takes
// effect at the next step.
LiveFields RunController::liveFields() const {
    return {.framesOnly = page_.rtOff,
            .roundShape = page_.roundShape,
            .maxTravel = page_.maxTravel,
            .xs = page_.xs,
            .xe = page_.xe,
            .ys = page_.ys,
            .ye = page_.ye,
            .lapseSeconds = 60 * LapseMinutes(page_.lapseText)};
}

void RunController::stationProgress() {
    auto& clock = services_.clock;
    auto& view = services_.view;
    const long long elapsedMs = clock.nowMs() - st_.startMs;
    // Rounded for the comparison, while the clock label cuts: with a lapse of 300 s, 299,600 ms
    // already counts as 300 and ends the recording stage.
    const long long elapsed = util::RoundToInteger(static_cast<double>(elapsedMs) / 1000.0);
    const double lapseSeconds = 60 * LapseMinutes(page_.lapseText);
    if (static_cast<double>(elapsed) < lapseSeconds) {
        view.timeLabel(ClockText(elapsedMs));
        view.progress(elapsed, lapseSeconds);
        finishing_ = false;
        setTimer(acq_, true, kAcqIntervalMs);
        return;
    }
    // Frames only: the capture is given a tenth of the lapse more to finish. Otherwise the
    // station waits for its processing, which a minute without new work ends.
    const bool keepFinishing = page_.rtOff ? static_cast<double>(elapsed) < 1.1 * lapseSeconds
                                           : pipeline_.catchingUp(lapseSeconds);
    // With frames only and a lapse of 300 s the station stays in this stage until about 330 s.
    // acq_ changes to the finishing interval, and phase() reports Finishing.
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
    // Marked before the pause below, so a stop arriving in that second finds the station Ended and
    // does not turn it into Stopped.
    markStation(store::RunMark::Ended);
    view.stationFinished(st_.stationIndex, st_.acquisitionFolder);
    if (!st_.microbeamMode) {
        // The station's detections and tracks tell whether its training fits its animals.
        auto fit = tracking::AssessTrainingFit(st_.acquisitionFolder);
        // Called even without a warning, or when the assessment fails; the empty text then tells
        // the view there is nothing to show for this station.
        view.trainingFit(st_.stationIndex, fit ? fit->warning : std::string());
        if (fit && !fit->warning.empty())
            util::Log(util::LogLevel::Warning, "run", st_.acquisitionFolder + ": " + fit->warning);
    }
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
        // Start time of the next cycle, measured from the first: after cycle 2 with a period of 10
        // minutes it is the reference plus 20 minutes, or 1,200,000 ms. If the cycle overran that
        // moment, the next one starts at the first tick after it.
        const long long due =
            st_.cycleReferenceMs +
            static_cast<long long>(st_.cycleNumber * util::LeadingNumber(page_.periodText) * 60000);
        if (clock.nowMs() >= due) {
            st_.keepAliveTicks = 0;
            // Raised before composeName below, so the new folders carry the new cycle's number.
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
            // Off while the stations of this cycle record; nextStation switches it on again after
            // the last one.
            setTimer(cycle_, false, kCycleIntervalMs);
            startStation(name, false);
        } else if (!st_.acquiring) {
            view.estimateLabel(NextCycleText(due - clock.nowMs()));
            st_.keepAliveTicks += 1;
            // The device gets a keep-alive on every 60th waiting tick; the count starts afresh
            // when a cycle begins.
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
    // After stopRun the resets below repeat what it did; they matter when the tick finds cycle
    // mode already off and stopRun was not called.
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
