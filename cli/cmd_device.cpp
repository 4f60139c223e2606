// nemacli device: the instrument operations without a screen, through the same device
// component as nemadesk. Labs script their instruments with it; tests drive it against
// the simulator. Progress goes to standard error, one result line to standard output.
#include <filesystem>
#include <ostream>

#include "cli/command.h"
#include "device/commands.h"
#include "device/device.h"
#include "device/station_move.h"
#include "platform/plain_services.h"
#include "store/run_files.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::cli {

namespace {

// Runs one instrument operation per call and turns its outcome into text and an exit status. Parse
// fills Options and checks what each subcommand needs, so a bad command line ends before a device
// exists; only the station number of move is checked later. DeviceCommand then builds the
// application state from the installation's config and the options, constructs one Device on it
// and branches on the subcommand. Progress comes back through ProgressView and ProgressHooks,
// which write to err and so keep out free for the result.
const char* const kUsage =
    "usage: nemacli device probe [--install DIR]\n"
    "       nemacli device send (--com N | --address A) COMMAND [--install DIR]\n"
    "       nemacli device move (--com N | --address A) STATION [--light L] [--install DIR]\n"
    "       nemacli device preview (--com N | --address A) OUT.jpg [--install DIR]\n"
    "       nemacli device configure --address A --mode 0|1|10 [--light L] [--install DIR]\n"
    "       nemacli device shutdown --com N [--install DIR]\n"
    "\n"
    "Talks to the instrument as nemadesk does: on a serial port COM1..COM15 through\n"
    "linkport, or at a camera address (A may carry a port, 127.0.0.1:8080).\n"
    "  probe      finds the port the instrument answers on; prints COM<n>\n"
    "  send       sends one command (with --address a var=NAME&val=VALUE setting) and\n"
    "             prints the answer line\n"
    "  move       moves the carousel to STATION (1..8) and waits for it; prints the last\n"
    "             position answer and whether arrival was confirmed\n"
    "  preview    fetches one frame into OUT.jpg\n"
    "  configure  sets the camera up as the launcher does (0 tracking, 1 microbeam,\n"
    "             10 light only)\n"
    "  shutdown   shuts the instrument's computer down, without asking\n"
    "--install DIR is the installation folder (linkport, comports.dat, config.dat);\n"
    "default: the folder of nemacli. --light is the infrared level (default: config.dat).\n"
    "Exit status: 0 success, 1 failure, 2 bad command line.\n";

// Status texts of the operations, as progress on standard error.
class ProgressView : public device::DeviceView {
public:
    explicit ProgressView(std::ostream& err) : err_(err) {}
    void showStatus(const std::string& text) override { err_ << text << "\n"; }

private:
    std::ostream& err_;
};

// Prints the progress of a station move with consecutive repeats dropped: texts A, A, B, A come
// out as A, B, A. Failures are not filtered, so each failed command gives a line of its own.
class ProgressHooks : public device::StationMoveHooks {
public:
    ProgressHooks(std::ostream& err, std::string address)
        : err_(err), address_(std::move(address)) {}
    void showText(const std::string& text) override {
        if (text != last_) {
            err_ << text << "\n";
            last_ = text;
        }
    }
    void commandFailed() override { err_ << "Error connecting to " << address_ << "\n"; }

private:
    std::ostream& err_;
    std::string address_;
    // Starts empty, so an empty text that comes before any other is dropped as well.
    std::string last_;
};

// The defaults mean "not given" and lie outside the accepted values: ports start at 1, modes and
// light levels at 0. Parse and DeviceCommand test for them, so a widened range must not take in 0
// for com or -1 for mode and light.
struct Options {
    std::string sub;
    int com = 0;
    std::string address;
    std::string install;
    std::string positional;
    int mode = -1;
    double light = -1;
};

// Accepts digits only, so signs, spaces and decimals fail. A number out of range is still stored:
// "99" for a port leaves 99 in value and returns false, so value counts only after a true result.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    // At most six digits reach std::stoi, so its result is 999999 or less and it cannot throw.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

// Empty on success, else the reason the command line is wrong.
std::string Parse(const std::vector<std::string>& args, Options& o) {
    if (args.empty())
        return "a subcommand is needed";
    o.sub = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--com" || a == "--address" || a == "--install" || a == "--mode" ||
            a == "--light") {
            if (!hasValue)
                return a + " needs a value";
            // Takes the next argument whatever it looks like, even one starting with "--", and
            // moves i past it so that the loop does not read it again as a positional. A repeated
            // option overwrites the earlier value.
            const std::string& v = args[++i];
            if (a == "--com" && !ParseInt(v, 1, 15, o.com))
                return "--com takes a port number 1..15, not \"" + v + "\"";
            if (a == "--address") {
                // The refused characters would end or split the host part of a URL, and control
                // URLs are built from this text. A colon passes, since the address may carry a
                // port.
                if (v.empty() || v.find_first_of("/ \t\r\n@?#") != std::string::npos)
                    return "--address takes an address such as 192.168.4.1 or 127.0.0.1:8080";
                o.address = v;
            }
            if (a == "--install")
                o.install = v;
            // The range alone would let 2 to 9 through; the second test leaves just 0, 1 and 10.
            if (a == "--mode" && (!ParseInt(v, 0, 10, o.mode) || (o.mode > 1 && o.mode != 10)))
                return "--mode takes 0, 1 or 10";
            if (a == "--light") {
                // Zero is a real level. Refusing negative ones also keeps -1 free to mean that no
                // level was given.
                if (!util::HasLeadingNumber(v) || util::LeadingNumber(v) < 0 ||
                    util::LeadingNumber(v) > 16)
                    return "--light takes a level 0..16";
                o.light = util::LeadingNumber(v);
            }
        } else if (a.rfind("--", 0) == 0) {
            return "unknown option " + a;
        } else if (o.positional.empty()) {
            o.positional = a;
        } else {
            return "unexpected argument \"" + a + "\"";
        }
    }
    const bool needsLink = o.sub == "send" || o.sub == "move" || o.sub == "preview";
    // Equal sides mean both or neither: --com 3 with an address gives true == true, no link at all
    // gives false == false, and both are refused.
    if (needsLink && (o.com > 0) == !o.address.empty())
        return o.sub + " needs either --com N or --address A";
    if ((needsLink) && o.positional.empty())
        return o.sub + " needs its argument";
    // Only the address route is held to the setting form, because the text becomes part of a
    // control URL there. The serial route passes any nonempty command on.
    if (o.sub == "send" && !o.address.empty() && !device::IsSetting(o.positional))
        return "with --address, COMMAND is a setting var=NAME&val=VALUE";
    if (o.sub == "probe" && (o.com > 0 || !o.address.empty() || !o.positional.empty()))
        return "probe takes no port or address";
    if (o.sub == "configure" && (o.address.empty() || o.mode < 0 || o.com > 0))
        return "configure needs --address A and --mode 0|1|10";
    if (o.sub == "shutdown" && (o.com == 0 || !o.address.empty()))
        return "shutdown needs --com N";
    // The checks above name their subcommands and cannot fire for an unknown one, so it is caught
    // here. DeviceCommand relies on this: what falls through all its branches can only be
    // shutdown.
    if (o.sub != "probe" && o.sub != "send" && o.sub != "move" && o.sub != "preview" &&
        o.sub != "configure" && o.sub != "shutdown")
        return "unknown subcommand \"" + o.sub + "\"";
    return {};
}

int DeviceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (const std::string problem = Parse(args, o); !problem.empty()) {
        err << "nemacli device: " << problem << "\n" << kUsage;
        return 2;
    }
    const std::string install = o.install.empty() ? platform::ProgramFolder() : o.install;
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined counts as no
    // folder and ends here, before the config is read or anything is sent.
    if (!std::filesystem::is_directory(util::PathFromUtf8(install), ec)) {
        err << "nemacli device: the installation folder " << install << " does not exist\n";
        return 1;
    }

    device::AppState app;
    app.lightLevel = store::ReadLauncherConfig(install).lightLevel;
    // Parse has limited the port to 1..15 and it stays 0 without --com, so the narrowing loses
    // nothing.
    app.link.comPort = static_cast<std::int16_t>(o.com);
    app.link.deviceAddress = o.com > 0 ? "1.1.1.1" : o.address;
    const std::string& address = app.link.deviceAddress;
    // --light 0 counts as given; only the -1 default falls back to the configured level.
    const double light = o.light >= 0 ? o.light : app.lightLevel;

    platform::SleepingClock clock;
    platform::SpawnProcessStarter processes;
    platform::ConsoleDialogs dialogs(err, true);
    ProgressView view(err);
    // The services, the view and app are handed to the device. They are declared before it and so
    // destroyed after it, an order to keep.
    device::Device dev({clock, processes, dialogs}, install, app, device::DeviceProfile::Launcher(),
                       &view);

    if (o.sub == "probe") {
        const int port = dev.probeSerialPorts();
        out << (port > 0 ? "COM" + std::to_string(port) : "Equipment COM-PORT NOT FOUND") << "\n";
        return port > 0 ? 0 : 1;
    }
    if (o.sub == "send") {
        if (o.com > 0) {
            std::string answer;
            // The exit status follows the return code, not the text: an empty answer with code 1
            // prints "no answer" and still gives status 0.
            const int r = dev.sendDeviceCommand(address, o.positional, &answer);
            out << (answer.empty() ? "no answer" : answer) << "\n";
            return r >= 1 ? 0 : 1;
        }
        // On this route the text "-1" marks failure. An empty answer prints an empty line and
        // counts as success.
        const std::string answer = dev.httpGetText(device::ControlUrl(address, o.positional));
        out << (answer == "-1" ? "no answer" : answer) << "\n";
        return answer == "-1" ? 1 : 0;
    }
    if (o.sub == "move") {
        int station = 0;
        // Parse passes the station through as plain text, so a bad one is found only here. It
        // still gets status 2, and nothing has been asked to move yet.
        if (!ParseInt(o.positional, 1, 8, station)) {
            err << "nemacli device: STATION is 1..8, not \"" << o.positional << "\"\n";
            return 2;
        }
        ProgressHooks hooks(err, address);
        const device::StationMoveResult r =
            device::RunStationMove(dev, address, station, light, hooks);
        out << "station " << station << ": position " << r.lastPosition << ", "
            << (r.confirmed ? "arrival confirmed" : "arrival not confirmed") << "\n";
        return r.confirmed ? 0 : 1;
    }
    if (o.sub == "preview") {
        if (dev.captureFrame(address) < 1) {
            out << "no picture\n";
            return 1;
        }
        // The frame arrives in the device's own preview file and is copied from there. An
        // unreadable preview and a failed write share one message, which names the output file.
        const auto picture = util::ReadFile(util::PathFromUtf8(dev.previewFile()));
        if (!picture || !util::WriteFileAtomic(util::PathFromUtf8(o.positional), *picture)) {
            err << "nemacli device: cannot write " << o.positional << "\n";
            out << "no picture\n";
            return 1;
        }
        out << o.positional << " " << picture->size() << " bytes\n";
        return 0;
    }
    if (o.sub == "configure") {
        const int r = dev.configureCamera(address, o.mode, light);
        out << (r >= 1 ? "Setting OK..." : "Error connecting to " + address) << "\n";
        return r >= 1 ? 0 : 1;
    }
    // shutdown
    const int r = dev.shutdownDevice();
    out << (r >= 1 ? "SHUTDOWN sent" : "Communication ERROR") << "\n";
    return r >= 1 ? 0 : 1;
}

const CommandRegistrar kRegistrar(Command{
    "device", "talk to the instrument: probe, send, move, preview, configure, shutdown", kUsage,
    DeviceCommand});

} // namespace
} // namespace nd::cli
