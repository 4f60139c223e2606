#pragma once
// What the run controller needs from the instrument and what it tells the page. The
// screen implements both on top of its controllers and widgets; nemacli on top of the
// device component and its terminal.
#include <string>

namespace nd::tracking {
struct LiveRecording;
}

namespace nd::acquisition {

// The brightness word a light setting is sent with over the serial link: the run's start
// spells it in capitals, as it always has, every other sender as the preview page does.
enum class LightWord { Plain, RunStart };

// Device operations as the run uses them. Each returns 1 for success, -1 for failure.
class RunDevice {
public:
    virtual ~RunDevice() = default;
    // Whether the instrument is on the serial link (through linkport) rather than the
    // camera's network control page.
    virtual bool serialLink() const = 0;
    // Serial link: one command through linkport.
    virtual int sendDeviceCommand(const std::string& command) = 0;
    // Network link: "var=NAME&val=V" to the camera's control page.
    virtual int setCameraControl(const std::string& varAndValue) = 0;
    virtual int checkDeviceStatus() = 0;
    // The screen's connect step (mode 3 at each station after the first).
    virtual int connectDevice(int mode) = 0;
    // Moves the carousel to station index 0..7 and waits until it has arrived.
    virtual void moveToStation(int index) = 0;
    // Starts joining the wireless network and returns at once.
    virtual void joinWifi(const std::string& network) = 0;

    // The run's actions, built from the instrument's words (device/commands.h) and sent
    // over the link in use, so every implementation sends the same bytes.
    // The infrared light at `level` (0 switches it off).
    int setLight(double level, LightWord word = LightWord::Plain);
    int setBlueLight(bool on);
    // The carousel to its rest.
    int park();
    // Ends the instrument's own timed capture; a word of the serial link only.
    int endCapture();
    // Keeps the instrument awake while cycles wait; sent on the serial channel on either
    // link, as it always has been.
    int keepAlive();
};

// The page as the run changes it. Every method has an empty default, so a driver
// without a screen implements only what it shows.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void buttonCaption(const std::string& /*caption*/) {}
    virtual void estimateLabel(const std::string& /*text*/) {} // lbl_stimated
    virtual void timeLabel(const std::string& /*text*/) {}     // lbl_time
    virtual void frameLabel(const std::string& /*text*/) {}    // label_frame
    virtual void particleLabel(const std::string& /*text*/) {} // lbl_particle
    // The "Messages" panel: shown with a text, or hidden (empty optional: hidden).
    virtual void message(const std::string& /*text*/, bool /*visible*/) {}
    // Enabled, locked and visible states changed: read them from the controller.
    virtual void controlsChanged() {}
    virtual void acquisitionsCleared() {}
    virtual void acquisitionAdded(const std::string& /*folderName*/) {}
    // A station's recording began (its folder exists and the capture was started).
    virtual void stationStarted(int /*stationIndex*/, const std::string& /*folder*/) {}
    // A station's recording is done (its lapse and processing are over).
    virtual void stationFinished(int /*stationIndex*/, const std::string& /*folder*/) {}
    // A tracking station's detections and tracks were judged: the sentence that says its
    // training does not fit its animals, or empty when it fits.
    virtual void trainingFit(int /*stationIndex*/, const std::string& /*warning*/) {}
    // The run is back to idle ("Ended", "end of cycles" or a stop).
    virtual void runEnded() {}
    // Live results: the results panel is cleared / prepared for a new station (plate
    // outline radius in frame pixels) / updated after a tracked frame.
    virtual void liveCleared() {}
    virtual void livePrepared(double /*outlineRadius*/) {}
    virtual void liveUpdated(const tracking::LiveRecording& /*recording*/) {}
    // Progress of the current station: elapsed seconds of lapseSeconds.
    virtual void progress(long long /*elapsed*/, double /*lapseSeconds*/) {}
    // The installation folder's preview.jpg holds a new picture.
    virtual void previewChanged() {}
    // A microbeam block picture is ready.
    virtual void blockPicture(const std::string& /*bmpPath*/) {}
    // The report interval list is refilled with the lapse (and "1").
    virtual void reportBinsReset(const std::string& /*lapseText*/) {}
    // Timers were switched or their intervals changed.
    virtual void timersChanged() {}
};

} // namespace nd::acquisition
