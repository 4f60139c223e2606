#pragma once
// The results workbench screen "Plate Reanalysis" (frm_training): mirrors the
// controller's view into its controls and hands every press to the controller.
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/qt/qt_services.h"
#include "training/qt/parameter_panel_widget.h"
#include "training/qt/training_panel_widget.h"
#include "workbench/core/workbench_controller.h"

class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class QVBoxLayout;

namespace nd::workbench {

class WorkbenchWindow : public QWidget {
public:
    WorkbenchWindow(const std::string& installFolder, platform::Clock& clock,
                    platform::Dialogs& dialogs, platform::ProcessStarter& starter,
                    platform::FileBrowser& browser, QWidget* parent = nullptr);
    ~WorkbenchWindow() override;

    WorkbenchController& controller() { return *controller_; }
    // Called once the window has closed (the launcher shows itself again).
    std::function<void()> onClosed;
    // Mirrors the controller's state into the controls.
    void refresh();
    // The popup of the acquisition list, prepared for the current selection (tests
    // reach its entries by objectName).
    QMenu* acquisitionPopup() { return popup_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPushButton* button(const char* name, const char* caption);
    QLabel* label(const char* name, const char* caption);
    // A caption that acts when clicked, pressed by key or by assistive technology.
    QLabel* link(const char* name, const char* caption, std::function<void()> onClick);
    QAction* action(QMenu* menu, const char* name, const char* caption, bool checkable = false);
    // A press of a button or menu entry: the typed texts reach the controller first.
    void wire(QPushButton* b, std::function<void()> f);
    void wire(QAction* a, std::function<void()> f);
    std::vector<std::string> selectedAcquisitions() const;
    // One builder per panel on screen, called in the order the panels are made.
    QVBoxLayout* buildViewerPanel();
    void buildBrowserPanel(QVBoxLayout* right);
    QHBoxLayout* buildModeRow();
    QFrame* buildChemotaxisPanel();
    QFrame* buildResultsPanel();
    void addResultFigures(QGridLayout* pg);
    QFrame* buildReprocessPanel();
    void buildTimers();
    void buildMenus();
    void buildToolsMenu(QMenuBar* bar);
    void buildPlotMenu(QMenuBar* bar);
    void buildAcquisitionPopup();
    void connectPanelsToController();
    void syncTexts();
    // Runs a press or tick and mirrors the state after it; a close asked for meanwhile is
    // carried out once the outermost one has returned.
    void run(const std::function<void()>& action);

    std::unique_ptr<WorkbenchController> controller_;
    bool refreshing_ = false;
    bool closing_ = false;
    int pressDepth_ = 0;
    bool closePending_ = false;
    QLineEdit* filepj_ = nullptr;
    QPushButton* dir_ = nullptr;
    QListWidget* projects_ = nullptr;
    QListWidget* acquisitions_ = nullptr;
    QLineEdit* file_ = nullptr;
    QLineEdit* ip_ = nullptr;
    QLabel* viewer_ = nullptr;
    QLineEdit* nfile_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* exportBmp_ = nullptr;
    QScrollBar* plateScroll_ = nullptr;
    QRadioButton* tracking_ = nullptr;
    QRadioButton* microbeam_ = nullptr;
    QFrame* plotter_ = nullptr;
    QFrame* preview_ = nullptr;
    QPushButton* idPlot_ = nullptr;
    QListWidget* idList_ = nullptr;
    QComboBox* bin_ = nullptr;
    QLineEdit* spacer_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* distance_ = nullptr;
    QLabel* particle_ = nullptr;
    QLabel* turnings_ = nullptr;
    QLabel* motilityCaption_ = nullptr;
    QLabel* histogram_ = nullptr;
    QLabel* histogramLabel_ = nullptr;
    QLineEdit* activity_ = nullptr;
    QPushButton* plot_ = nullptr;
    QPushButton* reprocess_ = nullptr;
    QLabel* progress_ = nullptr;
    QFrame* messagePanel_ = nullptr;
    QLabel* message_ = nullptr;
    training::ParameterPanelWidget* parameters_ = nullptr;
    training::TrainingPanelWidget* training_ = nullptr;
    QMenu* popup_ = nullptr;
    QPushButton* chemoSetup_ = nullptr;
    QFrame* chemoPanel_ = nullptr;
    QRadioButton* chemoLayout_ = nullptr;
    QLineEdit* chemoDiameter_ = nullptr;
    QAction* loadTraining_ = nullptr;
    QAction* applyTraining_ = nullptr;
    QAction* idMarkMenu_ = nullptr;
    QAction* singleAnimal_ = nullptr;
    QAction* rounded_ = nullptr;
    QAction* turning_ = nullptr;
    QAction* kalman_ = nullptr;
    QAction* centroidSpeed_ = nullptr;
    QAction* countClumps_ = nullptr;
    QAction* bmpSequence_ = nullptr;
    QAction* whiteBackground_ = nullptr;
    QAction* chemotaxis_ = nullptr;
    QTimer* loadTimer_ = nullptr;
    QTimer* monitor_ = nullptr;
};

} // namespace nd::workbench
