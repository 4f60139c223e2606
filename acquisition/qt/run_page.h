#pragma once
// The acquisition page: Start/Stop, lapse and cycle fields, the estimate and time
// labels, the progress bar, the plate names or live results, the acquisition list and
// the report panel. It binds the run controller to these controls and keeps no logic of
// its own: the controller decides, the page mirrors.
#include <QWidget>
#include <functional>
#include <memory>

#include "acquisition/qt/run_drawing.h"
#include "acquisition/screen_run.h"
#include "device/wifi.h"
#include "platform/qt/qt_services.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

namespace nd::acquisition {

class RunPageWidget : public QWidget, private RunView, private tracking::TrailCanvas {
public:
    struct Services {
        platform::Clock& clock;
        platform::Dialogs& dialogs;
        platform::ProcessStarter& processes;
    };
    // `guard` runs a press the way the window does (a close waits for it).
    RunPageWidget(AcquisitionScreen& screen, Services services,
                  std::function<void(const std::function<void()>&)> guard,
                  QWidget* parent = nullptr);
    ~RunPageWidget() override;

    RunController& controller() { return *run_; }
    // Stops a run as the Stop button does: every capture and tool it started ends.
    void stopRun();
    QListWidget* stationList() const { return listStation_; }
    // Adds "Autoconnect ..." to the screen's configuration menu.
    void addMenuEntries(QMenu* config);
    // Where generated reports open (the desktop's viewer unless a test gives its own).
    void setFileBrowser(platform::FileBrowser* browser) {
        browser_ = browser ? browser : &ownBrowser_;
    }
    // The live results picture as shown (tests check its pixels).
    const QImage& liveImage() const { return live_; }

private:
    // RunView
    void buttonCaption(const std::string& caption) override;
    void estimateLabel(const std::string& text) override;
    void timeLabel(const std::string& text) override;
    void frameLabel(const std::string& text) override;
    void particleLabel(const std::string& text) override;
    void message(const std::string& text, bool visible) override;
    void controlsChanged() override;
    void acquisitionsCleared() override;
    void acquisitionAdded(const std::string& folderName) override;
    void trainingFit(int stationIndex, const std::string& warning) override;
    void liveCleared() override;
    void livePrepared(double outlineRadius) override;
    void liveUpdated(const tracking::LiveRecording& recording) override;
    void progress(long long elapsed, double lapseSeconds) override;
    void previewChanged() override;
    void blockPicture(const std::string& bmpPath) override;
    void reportBinsReset(const std::string& lapseText) override;
    void timersChanged() override;
    // TrailCanvas: nothing to add; the picture is drawn from the tracker's own state.
    void line(int, int, int, int, tracking::Colour) override {}

    // The page's panels, top to bottom, each with its connections.
    QHBoxLayout* buildBackRow();
    QGroupBox* buildRunPanel();
    void addLapseAndCycleFields(QGroupBox* runBox, QGridLayout* g);
    void addRunStatus(QGroupBox* runBox, QGridLayout* g);
    QGroupBox* buildPlatesPanel();
    QGroupBox* buildLiveResultsPanel();
    QListWidget* buildAcquisitionList();
    QGroupBox* buildReportPanel();
    void buildTimers();
    std::vector<std::pair<int, int>> liveSpots() const;
    void takeFields();
    void showFields();
    void press(const std::function<void()>& action);
    void fire();
    void scheduleTimers();
    void toggleReport();
    void arrangePanels();
    void generate();
    QPushButton* button(const char* name, const char* caption, QWidget* parent);

    AcquisitionScreen& screen_;
    Services services_;
    std::function<void(const std::function<void()>&)> guard_;
    ScreenRunDevice device_;
    platform::QtFileBrowser ownBrowser_;
    platform::FileBrowser* browser_ = &ownBrowser_;
    std::unique_ptr<RunController> run_;
    device::AutoconnectSetting autoconnect_;
    double outlineRadius_ = 0;
    QImage live_;
    bool liveIsBlock_ = false;
    bool reportOpen_ = false;
    bool ticking_ = false; // a timer's tick is on the stack

    QPushButton* cmdPlay_ = nullptr;
    QComboBox* txtLapse_ = nullptr;
    QCheckBox* chkCycle_ = nullptr;
    QCheckBox* chkOnlyImg_ = nullptr;
    QLabel* lblNcycle_ = nullptr;
    QLineEdit* txtNcycle_ = nullptr;
    QLabel* lblMcycle_ = nullptr;
    QLineEdit* txtMcycle_ = nullptr;
    QLabel* lblEstimate_ = nullptr;
    QLabel* lblTime_ = nullptr;
    QCheckBox* chkLight_ = nullptr;
    QLabel* picProgress_ = nullptr;
    QPushButton* cmdReport_ = nullptr;
    QLabel* back_ = nullptr;
    QGroupBox* plates_ = nullptr;
    QListWidget* listStation_ = nullptr;
    QGroupBox* results_ = nullptr;
    QLabel* lblParticle_ = nullptr;
    QLabel* fitWarning_ = nullptr;
    QLabel* labelFrame_ = nullptr;
    QLabel* lblDistance_ = nullptr;
    QLabel* lblSpeed_ = nullptr;
    QLabel* picResults_ = nullptr;
    QLabel* picHistogram_ = nullptr;
    QListWidget* listAcquisitions_ = nullptr;
    QGroupBox* frameReport_ = nullptr;
    QComboBox* comboBin_ = nullptr;
    QLineEdit* txtSpacer_ = nullptr;
    QLabel* lblPath_ = nullptr;
    QAction* mnAutoconnect_ = nullptr;
    QTimer* timerAcq_ = nullptr;
    QTimer* timerCycle_ = nullptr;
    QTimer* timerPipeline_ = nullptr;
};

} // namespace nd::acquisition
