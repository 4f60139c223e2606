// nemacli acquire: a whole acquisition run without a screen, through the same run
// controller, device component and image tools as nemadesk. For labs that script
// overnight runs, and for the end-to-end tests against the simulator.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "acquisition/run/instrument_run_device.h"
#include "acquisition/run/report_generate.h"
#include "acquisition/run/run_controller.h"
#include "acquisition/run/run_fields.h"
#include "cli/command.h"
#include "device/device.h"
#include "platform/plain_services.h"
#include "store/acquisition_store.h"
#include "store/names.h"
#include "store/run_files.h"
#include "store/run_marks.h"
#include "store/stations.h"
#include "training/detection_params.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "workbench/core/recovery.h"

namespace nd::cli {
namespace {

const char* const kUsage =
    "usage: nemacli acquire (--com N | --address A) --project P --name BASE\n"
    "                       [--stations 1,4,7] [--lapse MIN] [--cycles N --period MIN]\n"
    "                       [--microbeam] [--rtoff] [--light L] [--blue off|on|10s]\n"
    "                       [--report] [--install DIR]\n"
    "\n"
    "Records the enabled stations one after the other, each for the lapse, into\n"
    "acquisition folders of project P, converting, detecting and tracking every frame\n"
    "while it records, as nemadesk's Start does. Defaults are those of the screen:\n"
    "  --stations   stations to record (default: the project's stations.dat, else all 8)\n"
    "  --lapse      minutes per station (default 5)\n"
    "  --cycles N   repeat the round N times, --period minutes apart (default 45)\n"
    "  --microbeam  microbeam activity instead of tracking\n"
    "  --rtoff      record frames only, without processing while recording\n"
    "  --light      infrared level 0..16 (default: config.dat)\n"
    "  --blue       blue light during recording: off, on, or a 10 s pulse before each\n"
    "  --report     write each station's report as soon as it ends\n"
    "  --install    installation folder (default: the folder of nemacli)\n"
    "One line per station start and end goes to standard output; on a terminal a\n"
    "progress bar shows the elapsed lapse and the frames processed. Ctrl-C or SIGTERM\n"
    "stops the run as the Stop button does: nothing is left running and every frame\n"
    "received is kept.\n"
    "Exit status: 0 the run ended normally; 1 device or run failure (the instrument\n"
    "does not answer at the start, or no longer at the end), or stopped by a signal;\n"
    "2 bad command line.\n";

// The handler does nothing but store into this atomic, because a signal can interrupt the program
// in the middle of an allocation or a stream write. The loop in Acquire reads it between two steps
// of the run and does the stopping there.
std::atomic<int> gSignal{0};

// C linkage, as a handler given to std::signal should have. Printing or stopping the run from here
// would not be allowed in a signal handler.
extern "C" void OnStopSignal(int signal) {
    gSignal = signal;
}

struct Options {
    int com = 0;
    std::string address;
    std::string project;
    std::string name;
    std::string stations;
    // Lapse and period stay text because the run page takes text fields; PositiveNumber checks
    // them and the typed spelling is passed on unchanged.
    std::string lapse = "5";
    int cycles = 0;
    std::string period = "45";
    bool microbeam = false;
    bool rtoff = false;
    // A negative value means --light was not given, and Acquire then takes the level from the
    // screen configuration. Zero cannot serve for that, since 0 is a valid level.
    double light = -1;
    acquisition::BlueMode blue = acquisition::BlueMode::Off;
    bool report = false;
    std::string install;
};

// Accepts plain digits, so signs, blanks and an empty text are refused. The limit of six digits
// comes before the conversion and keeps std::stoi from throwing on overflow. The value is stored
// before the range check: "9" with the range 1..8 returns false but leaves 9 in value, so a caller
// must not use it after a failure.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(text);
    return value >= low && value <= high;
}

// A decimal comma counts as a point, on a copy: "2,5" is checked as 2.5 and accepted, while the
// caller keeps "2,5". Zero fails, and so does a minus sign, because the character check lets
// through digits and points alone.
bool PositiveNumber(const std::string& text, double high) {
    std::string t = text;
    for (auto& c : t) {
        c = c == ',' ? '.' : c;
    }
    if (!util::HasLeadingNumber(t) || t.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    const double v = util::LeadingNumber(t);
    return v > 0 && v <= high;
}

// Empty on success, else what is wrong with the command line.
std::string Parse(const std::vector<std::string>& args, Options& o) {
    // Remembers that --period was typed. The field has a default of "45", so its content cannot
    // show whether the user gave it, and a period without --cycles would have no effect.
    bool periodGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--microbeam") {
            o.microbeam = true;
            continue;
        }
        if (a == "--rtoff") {
            o.rtoff = true;
            continue;
        }
        if (a == "--report") {
            o.report = true;
            continue;
        }
        // Unknown names are sorted out before the value is fetched, so a mistyped option as the
        // last argument is reported as unknown and not as lacking a value. An option added to the
        // checks below must be named here too, or it is refused.
        const bool takesValue = a == "--com" || a == "--address" || a == "--project" ||
                                a == "--name" || a == "--stations" || a == "--lapse" ||
                                a == "--cycles" || a == "--period" || a == "--light" ||
                                a == "--blue" || a == "--install";
        if (!takesValue) {
            return a.rfind("--", 0) == 0 ? "unknown option " + a
                                         : "unexpected argument \"" + a + "\"";
        }
        if (i + 1 >= args.size()) {
            return a + " needs a value";
        }
        // Takes the next argument whatever it looks like and moves i past it: "--name --rtoff"
        // makes "--rtoff" the base name. When an option is repeated, the last value stays.
        const std::string& v = args[++i];
        if (a == "--com" && !ParseInt(v, 1, 15, o.com)) {
            return "--com takes a port number 1..15, not \"" + v + "\"";
        }
        if (a == "--address") {
            // Host and optional port only: a scheme, path, query or user part is refused through
            // the characters that would introduce it, and blanks likewise.
            if (v.empty() || v.find_first_of("/ \t\r\n@?#") != std::string::npos) {
                return "--address takes an address such as 192.168.4.1 or 127.0.0.1:8080";
            }
            o.address = v;
        }
        if (a == "--project") {
            o.project = v;
        }
        if (a == "--name") {
            o.name = v;
        }
        if (a == "--stations") {
            o.stations = v;
        }
        if (a == "--lapse") {
            if (!PositiveNumber(v, 1440)) {
                return "--lapse takes minutes above 0 and at most 1440, not \"" + v + "\"";
            }
            o.lapse = v;
        }
        if (a == "--cycles" && !ParseInt(v, 1, 9999, o.cycles)) {
            return "--cycles takes a count 1..9999, not \"" + v + "\"";
        }
        if (a == "--period") {
            if (!PositiveNumber(v, 1440)) {
                return "--period takes minutes above 0 and at most 1440, not \"" + v + "\"";
            }
            o.period = v;
            periodGiven = true;
        }
        if (a == "--light") {
            if (!util::HasLeadingNumber(v) || util::LeadingNumber(v) < 0 ||
                util::LeadingNumber(v) > 16) {
                return "--light takes a level 0..16";
            }
            o.light = util::LeadingNumber(v);
        }
        if (a == "--blue") {
            if (v == "off") {
                o.blue = acquisition::BlueMode::Off;
            } else if (v == "on") {
                o.blue = acquisition::BlueMode::On;
            } else if (v == "10s") {
                o.blue = acquisition::BlueMode::PreStimulus10s;
            } else {
                return "--blue takes off, on or 10s";
            }
        }
        if (a == "--install") {
            o.install = v;
        }
    }
    // True when both or neither are given. With --com 3 alone the sides are true and false and the
    // check passes; with both they are true and true, with none false and false. The port can be
    // tested against 0 because ParseInt accepts 1..15.
    if ((o.com > 0) == !o.address.empty()) {
        return "either --com N or --address A is needed";
    }
    if (o.project.empty() || o.name.empty()) {
        return "--project and --name are needed";
    }
    if (periodGiven && o.cycles == 0) {
        return "--period goes with --cycles";
    }
    return {};
}

// "1,4,7" -> the station list with only those enabled; empty optional when malformed.
std::optional<store::StationList> StationsFrom(const std::string& text) {
    // Starts with all eight entries disabled and then replaces the ones named. The order typed
    // does not matter, "7,1" gives the same list as "1,7", and a repeated number changes nothing.
    // An empty item as in "1,,4" makes the whole text malformed, while a comma at the very end is
    // accepted, since std::getline yields no item after it.
    store::StationList list;
    for (int i = 0; i < 8; ++i) {
        list[static_cast<size_t>(i)] = "[" + std::to_string(i + 1) + "] <disabled>";
    }
    std::stringstream in(text);
    bool any = false;
    for (std::string item; std::getline(in, item, ',');) {
        int n = 0;
        if (!ParseInt(item, 1, 8, n)) {
            return std::nullopt;
        }
        list[static_cast<size_t>(n - 1)] = store::DefaultStationEntry(n);
        any = true;
    }
    if (!any) {
        return std::nullopt;
    }
    return list;
}

// The frame pictures of an acquisition folder.
int FramesKept(const std::string& folder) {
    int frames = 0;
    // The error code versions of the iterator calls keep a missing or unreadable img folder from
    // throwing. The count is then 0, or what had been counted before the error, which is enough
    // for the message it goes into.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(util::PathFromUtf8(folder) / "img", ec), end;
         !ec && it != end; it.increment(ec)) {
        frames += it->path().extension() == ".jpg";
    }
    return frames;
}

// Stands in for the screen towards the device: status texts are dropped, and the question about
// microbeam mode is answered with the command-line choice, which stays the same for the whole run.
class QuietDeviceView : public device::DeviceView {
public:
    explicit QuietDeviceView(bool microbeam) : microbeam_(microbeam) {}
    void showStatus(const std::string&) override {}
    bool microbeamSelected() override { return microbeam_; }

private:
    bool microbeam_;
};

// The run's texts as lines; the progress bar only on a terminal.
class ConsoleRunView : public acquisition::RunView {
public:
    ConsoleRunView(std::ostream& out, std::ostream& err, bool bar)
        : out_(out), err_(err), bar_(bar) {}
    // Set after construction, because the controller takes the view in its own constructor and so
    // has to be built second. Until then it is null, and progress() draws nothing.
    acquisition::RunController* run = nullptr;
    std::function<void(const std::string& folder)> onFinished;
    std::vector<std::pair<int, std::string>> finished; // station number, folder

    void stationStarted(int station, const std::string& folder) override {
        clearBar();
        out_ << "station " << station + 1 << " started: " << folder << std::endl;
    }
    void stationFinished(int station, const std::string& folder) override {
        clearBar();
        out_ << "station " << station + 1 << " ended: " << folder << std::endl;
        // Stations arrive counted from 0 and are stored from 1, as they are printed. The entry is
        // added before the callback runs, so the final list of kept frames includes a station
        // whose report failed.
        finished.emplace_back(station + 1, folder);
        if (onFinished) {
            onFinished(folder);
        }
    }
    void trainingFit(int station, const std::string& warning) override {
        if (!warning.empty()) {
            clearBar();
            err_ << "nemacli acquire: station " << station + 1 << ": warning: " << warning
                 << std::endl;
        }
    }
    void timeLabel(const std::string& text) override {
        // Of the many texts the screen's label would show, only the ends of a cycle and of the run
        // become lines; the others are dropped to keep the output short enough for a log.
        if (text == "Ended" || text.rfind("End Cycle#", 0) == 0) {
            clearBar();
            out_ << text << std::endl;
        }
    }
    void estimateLabel(const std::string& text) override {
        if (text == "end of cycles" || text.rfind("starting cycle #", 0) == 0) {
            clearBar();
            out_ << text << std::endl;
        }
    }
    void progress(long long elapsed, double lapseSeconds) override {
        // The lapse is a divisor below, so zero or less must leave here.
        if (!bar_ || !run || lapseSeconds <= 0) {
            return;
        }
        const int width = 30;
        // The cap at 1.0 keeps the bar within its width when the elapsed time passes the lapse;
        // without it, width - filled would go negative and turn into a huge string length. At 150
        // of 300 s the share is 0.5 and 15 of the 30 places are filled.
        const int filled = static_cast<int>(std::min(1.0, elapsed / lapseSeconds) * width);
        const auto& done = run->pipeline().progress();
        // Microbeam runs are counted by converted frames and the others by tracked ones, with a
        // floor of 0 so that no negative count is shown before the first tracked frame.
        const long frames =
            run->state().microbeamMode ? done.lastConverted : std::max(0L, done.lastTracked);
        err_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
             << std::string(static_cast<size_t>(width - filled), '.') << "] " << elapsed << "/"
             << static_cast<long long>(lapseSeconds) << " s, " << frames << " frames processed "
             << std::flush;
        shown_ = true;
    }

private:
    void clearBar() {
        // Overwrites the bar with blanks and returns to the line start, so that the next full line
        // does not end in leftovers of it. Each method that prints a line calls this first;
        // without a bar on display it writes nothing.
        if (shown_) {
            err_ << "\r" << std::string(72, ' ') << "\r" << std::flush;
            shown_ = false;
        }
    }
    std::ostream& out_;
    std::ostream& err_;
    bool bar_;
    bool shown_ = false;
};

// The base name comes from the command line; messages go to standard error.
class CliDialogs : public platform::Dialogs {
public:
    CliDialogs(std::ostream& err, std::string name) : err_(err), name_(std::move(name)) {}
    void tell(const std::string& text, const std::string& = {}) override {
        err_ << "\n" << text << std::endl;
    }
    platform::Answer ask(const std::string& text, platform::Buttons buttons,
                         const std::string& = {}) override {
        err_ << text << std::endl;
        // Nobody is there to answer, so a yes/no question gets Yes and any other kind Ok, and the
        // run goes on. The question still goes to the error stream, which leaves a trace of what
        // was agreed to.
        return buttons == platform::Buttons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
    }
    std::optional<std::string> input(const std::string&, const std::string&,
                                     const std::string&) override {
        return name_;
    }

private:
    std::ostream& err_;
    std::string name_;
};

// Goes from the command line to a filled run page, connects, then drives the run controller from a
// loop of its own where the screen would have its event loop. Status 2 is kept for a bad command
// line; everything that goes wrong later gives 1.
int Acquire(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (const std::string problem = Parse(args, o); !problem.empty()) {
        err << "nemacli acquire: " << problem << "\n" << kUsage;
        return 2;
    }
    const std::string install = o.install.empty() ? platform::ProgramFolder() : o.install;
    std::error_code ec;
    if (!std::filesystem::is_directory(util::PathFromUtf8(install), ec)) {
        err << "nemacli acquire: the installation folder " << install << " does not exist\n";
        return 1;
    }
    util::OpenProgramLog(install);
    // Recordings that an earlier run left cut off are reported but do not hold up the new one.
    for (const auto& folder : store::FindCutOffAcquisitions(install)) {
        err << "nemacli acquire: warning: " << workbench::CutOffNotice(folder) << "\n";
    }
    const std::string project = store::CommitProjectField(o.project, true);
    store::StationList stations;
    if (!o.stations.empty()) {
        auto parsed = StationsFrom(o.stations);
        if (!parsed) {
            err << "nemacli acquire: --stations takes station numbers 1..8 separated by commas, "
                   "not \""
                << o.stations << "\"\n";
            return 2;
        }
        stations = *parsed;
    } else {
        stations = store::LoadStations(store::ProjectPath(install, project));
    }

    // The detection parameters as the screen loads them (defaults written when missing).
    training::DetectionParams params = training::DefaultDetectionParams();
    if (auto loaded = training::LoadDetectionParams(install, params); !loaded) {
        err << "nemacli acquire: " << loaded.error() << "\n";
        return 1;
    }

    device::AppState app;
    const store::ScreenConfig config = store::ReadScreenConfig(install);
    app.link.comPort = static_cast<std::int16_t>(o.com);
    // Both connectDevice and checkDeviceStatus take this field, also for a serial port, where a
    // fixed text fills it. Messages to the user therefore name the instrument through "where"
    // below.
    app.link.deviceAddress = o.com > 0 ? "1.1.1.1" : o.address;
    app.fieldSeparator = store::ReadLauncherConfig(install).fieldSeparator;
    const double light = o.light >= 0 ? o.light : config.lightLevel;

    // These objects are handed to one another, so their order matters: clock, processes and
    // dialogs come first, the device is built on them and the controller on all. Locals are
    // destroyed in reverse, so the controller goes before what it was given.
    platform::SleepingClock clock;
    platform::SpawnProcessStarter processes;
    CliDialogs dialogs(err, o.name);
    QuietDeviceView deviceView(o.microbeam);
    device::Device dev({clock, processes, dialogs}, install, app,
                       device::DeviceProfile::AcquisitionScreen(), &deviceView);
    acquisition::InstrumentRunDevice runDevice(dev, processes, [light] { return light; });
#ifdef _WIN32
    const bool terminal = false;
#else
    // Tests standard error because the bar is written there. With standard output sent to a file,
    // the station lines go to the file and the bar still shows on the terminal.
    const bool terminal = isatty(STDERR_FILENO) != 0;
#endif
    ConsoleRunView view(out, err, terminal);
    acquisition::RunController run({clock, dialogs, processes, runDevice, view, app, install});
    view.run = &run;

    auto& page = run.page();
    page.projectText = project;
    page.stations = stations;
    page.lapseText = o.lapse;
    page.cycle = o.cycles > 0;
    // The count is at least 1 even without --cycles, where o.cycles is 0; page.cycle decides
    // whether rounds are repeated.
    page.cyclesText = std::to_string(std::max(o.cycles, 1));
    page.periodText = o.period;
    page.rtOff = o.rtoff;
    page.lightLevel = light;
    page.blue = o.blue;
    page.microbeam = o.microbeam;
    page.autoconnect = false; // the lab's own network set-up decides
    page.xs = params[training::xs];
    page.xe = params[training::xe];
    page.ys = params[training::ys];
    page.ye = params[training::ye];
    page.mm = params[training::mm];
    page.maxTravel = params.number(training::mt);
    page.trainingLabel = config.trainingLabel;
    page.fieldSeparator = app.fieldSeparator;
    if (page.cycle) {
        run.periodLostFocus(); // at least one round long, as the field's rule makes it
        if (page.periodText != o.period) {
            err << "cycle period raised to " << page.periodText << " min\n";
        }
    }

    // Counted over all stations. A failed report does not stop the recording; it shows in the exit
    // status once the run has ended.
    int reportFailures = 0;
    if (o.report) {
        view.onFinished = [&](const std::string& folder) {
            acquisition::GenerateRequest r;
            r.installFolder = install;
            r.projectName = project;
            r.currentFolder = folder;
            r.x1 = page.xs;
            r.x2 = page.xe;
            r.y1 = page.ys;
            r.y2 = page.ye;
            r.plateSizeText = page.mm;
            r.binText = page.lapseText; // one block over the whole recording
            r.spacerText = app.fieldSeparator;
            r.lapseText = page.lapseText;
            r.microbeam = o.microbeam;
            const auto result = acquisition::GenerateReports(r, util::NowLocal());
            for (const auto& m : result.messages) {
                err << folder << ": " << m << "\n";
            }
            // An empty path means that no report was written. Messages are printed in both cases,
            // since a report can be written and still come with remarks.
            if (result.reportPath.empty()) {
                ++reportFailures;
            } else {
                out << "report: " << result.reportPath << std::endl;
            }
        };
    }

    // The camera is set up for the chosen mode before the first station, as the screen's
    // set-up page does.
    const std::string where = o.com > 0 ? "COM" + std::to_string(o.com) : o.address;
    if (dev.connectDevice(1, app.link.deviceAddress, light) < 1) {
        // A failed connection can leave a linkport process behind, which would outlive this early
        // return.
        processes.endStarted("linkport");
        err << "nemacli acquire: the instrument does not answer at " << where << "\n";
        return 1;
    }

    // Cleared before the handlers are installed: clearing it afterwards could wipe out a Ctrl-C
    // that arrived in between.
    gSignal = 0;
#ifndef _WIN32
    // A reader of the progress lines that goes away must not end the run half-way (with
    // its capture left running): writes then fail quietly and the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    auto previousInt = std::signal(SIGINT, OnStopSignal);
    auto previousTerm = std::signal(SIGTERM, OnStopSignal);
    run.pressPlay();
    bool stopped = false;
    for (;;) {
        // Looked at before the timers, so that no further step of the run begins once a stop was
        // asked for.
        if (gSignal != 0) {
            err << "\nstopping\n";
            run.stopRun();
            stopped = true;
            break;
        }
        const long long next = run.fireDueTimers();
        // A negative time means that no timer is left, which is how the run shows that it is over.
        if (next < 0) {
            break;
        }
        const long long pause = next - clock.nowMs();
        if (pause > 0) {
            // Waits at most 50 ms at a time, so a signal is noticed soon even when the next timer
            // is far off. With the next timer 1200 ms away the loop waits 50 ms, looks at gSignal
            // and asks again; a timer already due gives a pause of 0 or less and no wait.
            clock.wait(static_cast<int>(std::min<long long>(pause, 50)));
        }
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);

    // Asked before "stopped", so a run that failed and was also interrupted still reports why it
    // failed. A controller that is not idle has to be stopped first, so that nothing of the run
    // goes on after the return.
    if (!run.failure().empty()) {
        if (run.phase() != acquisition::RunPhase::Idle) {
            run.stopRun();
        }
        err << "nemacli acquire: " << run.failure();
        if (run.failure() == acquisition::kConnectionError) {
            // The screen's text speaks of an IP even on a serial port; say where it was.
            err << " (the instrument does not answer at " << where << ")";
        }
        err << "\n";
        return 1;
    }
    if (stopped) {
        return 1;
    }
    // The run itself passes over commands and frames the instrument does not answer, so
    // an instrument that went away (unplugged, switched off) would end the run as if it
    // had gone well, with stations of a few frames or none. One more status check tells
    // the two apart, for the scripts that rely on the exit status.
    const bool answers = dev.checkDeviceStatus(app.link.deviceAddress) == 1;
    // A check that gave up leaves its linkport waiting out its own time limit; it must
    // not outlive the run.
    processes.endStarted("linkport");
    if (!answers) {
        err << "nemacli acquire: the instrument stopped answering at " << where
            << " during the run";
        // The separator opens the bracket at the first station and turns into a comma after it: "
        // (station 1: 300 frames kept, station 4: 2 frames kept)". Without a finished station no
        // bracket is opened, and the line after the loop closes none.
        const char* sep = " (";
        for (const auto& [station, folder] : view.finished) {
            err << sep << "station " << station << ": " << FramesKept(folder) << " frames kept";
            sep = ", ";
        }
        err << (view.finished.empty() ? "" : ")") << "\n";
        return 1;
    }
    return reportFailures == 0 ? 0 : 1;
}

// Constructing this object at program start enters the command in the registry; the function
// itself is called by nothing else here.
const CommandRegistrar kRegistrar(Command{
    "acquire", "record and measure stations on the instrument, as nemadesk's Start does", kUsage,
    Acquire});

} // namespace
} // namespace nd::cli
