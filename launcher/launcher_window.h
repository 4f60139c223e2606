#pragma once
// The launcher screen "Init": main menu, connect panel and the way to the other screens.
#include <QWidget>
#include <functional>

#include "launcher/launcher_controller.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class QTimer;

namespace nd::launcher {

class LauncherWindow : public QWidget {
public:
    // Opens another main screen and returns it; the launcher shows itself again when
    // that screen is closed.
    using ScreenOpener = std::function<QWidget*(std::function<void()> onClosed)>;

    LauncherWindow(LauncherController& controller, QWidget* parent = nullptr);

    // Runs the start-up steps and mirrors the state into the controls.
    void load();
    void setWorkbenchOpener(ScreenOpener opener) { openWorkbench_ = std::move(opener); }
    void setBatchOpener(ScreenOpener opener) { openBatch_ = std::move(opener); }
    // The acquisition screen, opened by a successful Connect.
    void setAcquisitionOpener(ScreenOpener opener) { openAcquisition_ = std::move(opener); }
    // Asked to end the program (EXIT answered with Yes).
    std::function<void()> onQuit;

    // Shown again by a closing screen: becomes visible and runs the activation step.
    void comeBack();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void refresh();
    QPushButton* makeButton(const char* name, const char* caption);

    LauncherController& controller_;
    ScreenOpener openWorkbench_;
    ScreenOpener openBatch_;
    ScreenOpener openAcquisition_;
    QPushButton* option1_ = nullptr;
    QPushButton* option2_ = nullptr;
    QPushButton* option3_ = nullptr;
    QPushButton* option5_ = nullptr;
    QPushButton* micro_ = nullptr;
    QPushButton* preview_ = nullptr;
    QFrame* frameIp_ = nullptr;
    QLabel* lblIp_ = nullptr;
    QLineEdit* txtIp_ = nullptr;
    QLineEdit* txtSerial_ = nullptr;
    QLabel* news_ = nullptr;
    QLabel* logo_ = nullptr;
    QTimer* timerEnd_ = nullptr;
};

} // namespace nd::launcher
