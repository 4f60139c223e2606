#pragma once
// The acquisition screen: the preview page (picture, carousel, lights, focus, set-up,
// project, parameters and training) and the acquisition page (runs). The window holds
// no logic: it mirrors the AcquisitionScreen's state after every change and forwards
// presses to its controllers. Controls are placed as fractions of the window.
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>

#include "acquisition/acquisition_screen.h"
#include "platform/qt/qt_services.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace nd::training {
class ParameterPanelWidget;
class TrainingPanelWidget;
} // namespace nd::training

namespace nd::acquisition {

inline constexpr const char* kStopOnCloseQuestion = "Stop the acquisition?";

class PreviewWidget;
class RunPageWidget;

class AcquisitionWindow : public QMainWindow {
public:
    // The services are the window's own unless a test passes its own.
    AcquisitionWindow(std::string installFolder, device::AppState& app,
                      platform::Clock* clock = nullptr, platform::Dialogs* dialogs = nullptr,
                      platform::ProcessStarter* processes = nullptr, QWidget* parent = nullptr);
    ~AcquisitionWindow() override;

    // Screen start; the first preview follows 100 ms later (Timer_autoload).
    void load();

    AcquisitionScreen& screen() { return *screen_; }
    PreviewWidget* preview() { return preview_; }
    RunPageWidget* runPage() { return runPage_; }
    // The launcher shows itself again.
    std::function<void()> onClosed;

    // Mirrors the screen's state into the controls.
    void refresh();
    // The system is ending the session (a restart for updates, a log-off): a running run
    // stops as Stop does, without a question, so its folders are marked stopped and its
    // log line written before the program goes.
    void sessionEnding();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs a press; a close asked for meanwhile waits until the outermost press ends.
    void run(const std::function<void()>& action);
    QVBoxLayout* buildPicturePanel();
    QWidget* buildPreviewPage();
    // The preview page's panels, each with its connections, made top to bottom.
    QHBoxLayout* buildPreviewTopRow(QWidget* page);
    void buildProjectPanel(QWidget* inner, QVBoxLayout* v);
    QGroupBox* buildModePanel(QWidget* inner);
    QGroupBox* buildChemotaxisPanel(QGroupBox* mode);
    QGroupBox* buildLightsPanel(QWidget* inner);
    void buildDetectionPanels(QWidget* inner, QVBoxLayout* v);
    QGroupBox* buildStationAdvancePanel(QWidget* inner);
    QWidget* buildAcquisitionPage();
    void buildMenus();
    void buildTimers();
    std::vector<int> selectedStations() const;
    QPushButton* button(const char* name, const char* caption, QWidget* parent);

    std::unique_ptr<platform::QtClock> ownClock_;
    std::unique_ptr<platform::QtDialogs> ownDialogs_;
    std::unique_ptr<platform::QtProcessStarter> ownProcesses_;
    std::unique_ptr<AcquisitionScreen> screen_;
    platform::Clock* clock_ = nullptr;
    platform::Dialogs* dialogs_ = nullptr;
    platform::ProcessStarter* processes_ = nullptr;
    RunPageWidget* runPage_ = nullptr;

    int busy_ = 0;
    bool closePending_ = false;
    int shownPreviewVersion_ = -1;
    QImage frame_;

    QWidget* central_ = nullptr;
    PreviewWidget* preview_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QPushButton* stationButtons_[8] = {};
    QGroupBox* messages_ = nullptr;
    QLabel* lblMessages_ = nullptr;
    QLineEdit* txtProject_ = nullptr;
    QListWidget* listProject_ = nullptr;
    QPushButton* cmdProject_ = nullptr;
    QRadioButton* optTracking_ = nullptr;
    QRadioButton* optMicrobeam_ = nullptr;
    QPushButton* cmdChemoSetup_ = nullptr;
    QGroupBox* frmChemo_ = nullptr;
    QLineEdit* txtChemoDiameter_ = nullptr;
    QPushButton* cmdFocus_ = nullptr;
    QPushButton* cmdLight_ = nullptr;
    QFrame* frmContrast_ = nullptr;
    QLabel* labelLight_ = nullptr;
    QScrollBar* hscrollPlate_ = nullptr;
    QGroupBox* frmStationAdvance_ = nullptr;
    QLineEdit* txtOffset_ = nullptr;
    QPushButton* offsetButtons_[3] = {};
    QListWidget* listStation_ = nullptr;
    QMenu* blueMenu_ = nullptr;
    QMenu* stationMenu_ = nullptr;
    QAction* mnChemo_ = nullptr;
    QAction* mnBlue10s_ = nullptr;
    QAction* mnBlueOn_ = nullptr;
    QAction* mnInvariable_ = nullptr;
    training::ParameterPanelWidget* params_ = nullptr;
    training::TrainingPanelWidget* training_ = nullptr;
    QTimer* timerFocus_ = nullptr;
    QTimer* timerAutoload_ = nullptr;
};

// Opens the acquisition screen for the launcher; it deletes itself when closed.
QWidget* OpenAcquisitionScreen(const std::string& installFolder, device::AppState& app,
                               std::function<void()> onClosed);

} // namespace nd::acquisition
