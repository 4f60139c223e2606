/*
 * Builds the launcher's main window and ties its controls to the controller. A click that changes
 * the launcher's state calls the controller, then refresh() copies the resulting view into the
 * widgets; during long steps the controller triggers the same copy through onChange. Other main
 * screens are opened by callbacks set from outside and come back through comeBack(). load() resets
 * the state and fills the controls, so it belongs before the window is used.
 */
#include "launcher/launcher_window.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "launcher/about_screen.h"
#include "platform/qt/accessible_names.h"

namespace nd::launcher {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Rounded outlines for the menu buttons.
const char* kRoundButtonStyle =
    "QPushButton { border: 1px solid #6b7d8f; border-radius: 10px; padding: 8px 18px;"
    " background: #f4f6f8; font-size: 11pt; }"
    "QPushButton:hover { background: #e3ebf3; }"
    "QPushButton:pressed { background: #cfdbe7; }";
} // namespace

QPushButton* LauncherWindow::makeButton(const char* name, const char* caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setStyleSheet(kRoundButtonStyle);
    button->setMinimumHeight(40);
    return button;
}

LauncherWindow::LauncherWindow(LauncherController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName("Init");
    setWindowTitle("Init");
    setMinimumSize(420, 460);

    logo_ = new QLabel(this);
    logo_->setObjectName("Image1");
    logo_->setPixmap(MakeLogo(300, 76));
    logo_->setAlignment(Qt::AlignCenter);
    // A QLabel has no double-click signal, so eventFilter() watches its events.
    logo_->installEventFilter(this);

    news_ = new QLabel("Equipment Status = unknown", this);
    news_->setObjectName("LblNews");
    news_->setAlignment(Qt::AlignCenter);
    news_->setWordWrap(true);

    option1_ = makeButton("cmd_option1", "START New Acquisition");
    option2_ = makeButton("cmd_option2", "Check Results");
    option3_ = makeButton("cmd_option3", "Shutdown RUVARi8");
    option5_ = makeButton("cmd_option5", "EXIT");
    preview_ = makeButton("cmd_preview", "Connect");
    micro_ = new QPushButton("uM", this);
    micro_->setObjectName("cmd_micro");
    micro_->setFixedSize(40, 26);

    // The connect panel sits where START is, so it takes its place in the menu.
    frameIp_ = new QFrame(this);
    frameIp_->setObjectName("frame_ip");
    frameIp_->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QGridLayout(frameIp_);
    lblIp_ = new QLabel("Device ID", frameIp_);
    lblIp_->setObjectName("lbl_ip");
    txtIp_ = new QLineEdit(frameIp_);
    txtIp_->setObjectName("txt_ip1");
    txtSerial_ = new QLineEdit(frameIp_);
    txtSerial_->setObjectName("txt_Serial");
    txtSerial_->setReadOnly(true);
    panel->addWidget(lblIp_, 0, 0);
    panel->addWidget(txtIp_, 0, 1);
    panel->addWidget(txtSerial_, 0, 1); // same place as the address box
    // Joining this layout makes preview_ a child of frameIp_, so the button shows and hides with
    // the panel.
    panel->addWidget(preview_, 1, 0, 1, 2);

    timerEnd_ = new QTimer(this);
    timerEnd_->setObjectName("Timer_end");
    timerEnd_->setInterval(500);

    auto* menu = new QGridLayout();
    menu->addWidget(option1_, 0, 0);
    menu->addWidget(frameIp_, 0, 0, Qt::AlignTop);
    menu->addWidget(option2_, 1, 0);
    menu->addWidget(option3_, 2, 0);
    menu->addWidget(option5_, 3, 0);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    bottom->addWidget(micro_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 12);
    layout->addWidget(logo_);
    layout->addWidget(news_);
    layout->addSpacing(10);
    layout->addLayout(menu);
    layout->addStretch();
    layout->addLayout(bottom);

    connect(option1_, &QPushButton::clicked, this, [this] {
        controller_.startNewAcquisition();
        refresh();
    });
    connect(option2_, &QPushButton::clicked, this, [this] {
        // The launcher hides while the workbench is open, and the callback brings it back. The
        // batch screen below opens without hiding it.
        hide();
        if (openWorkbench_) {
            openWorkbench_([this] { comeBack(); });
        }
    });
    connect(micro_, &QPushButton::clicked, this, [this] {
        if (openBatch_) {
            openBatch_([this] { comeBack(); });
        }
    });
    connect(preview_, &QPushButton::clicked, this, [this] {
        // The address box is read even when the serial box is shown in its place; refresh() keeps
        // its text equal to the view's ipText.
        if (controller_.connect(txtIp_->text().toStdString())) {
            if (openAcquisition_) {
                // The new screen takes the focus: activating the launcher again would
                // stop the hand-over.
                if (QWidget* screen = openAcquisition_([this] { comeBack(); })) {
                    screen->raise();
                    screen->activateWindow();
                }
            }
        }
        // connect() has already started timerEnd_ through onChange. If the launcher was activated
        // meanwhile, the flag is off and this call stops the timer.
        refresh();
    });
    connect(timerEnd_, &QTimer::timeout, this, [this] {
        controller_.handOver();
        // Hidden first, so the change back to the menu is not seen. refresh() then stops the
        // repeating timer, whose flag handOver() has cleared.
        hide();
        refresh();
    });
    connect(option3_, &QPushButton::clicked, this, [this] {
        controller_.shutdown();
        refresh();
    });
    platform::SetAccessibleNames(this);
    // Long steps (port search, connect, countdown) show their progress at once.
    controller_.onChange = [this] {
        refresh();
        // Draws at once, without waiting for the event loop, to which the running step has not yet
        // returned.
        repaint();
    };
    connect(option5_, &QPushButton::clicked, this, [this] {
        const bool quit = controller_.exitOrBack();
        refresh();
        if (quit && onQuit) {
            onQuit();
        }
    });
}

// startUp() clears the connected flag that activate() reads, so in this order the launcher starts
// without the Shutdown entry. The folder warnings are answered before the first refresh().
void LauncherWindow::load() {
    controller_.startUp();
    txtSerial_->hide();
    refresh();
    controller_.activate();
    refresh();
}

void LauncherWindow::comeBack() {
    show();
    raise();
    activateWindow();
    // Called directly, so the step does not depend on a WindowActivate event. A second run caused
    // by that event gives the same state.
    controller_.activate();
    refresh();
}

// Copies one way, from the view to the controls, and leaves the view unchanged, so repeating it
// does no harm.
void LauncherWindow::refresh() {
    const LauncherView& v = controller_.view();
    news_->setText(Q(v.news));
    option1_->setVisible(v.option1Visible);
    option2_->setVisible(v.option2Visible);
    option3_->setVisible(v.option3Visible);
    option3_->setText(Q(v.option3Caption));
    option5_->setText(Q(v.option5Caption));
    frameIp_->setVisible(v.frameIpVisible);
    txtSerial_->setVisible(v.serialVisible);
    txtIp_->setVisible(!v.serialVisible);
    // Writing the same text again would move the cursor, so the box is written only when it
    // differs; the view's text then wins.
    if (txtIp_->text() != Q(v.ipText)) {
        txtIp_->setText(Q(v.ipText));
    }
    txtSerial_->setText(Q(v.serialText));
    preview_->setEnabled(v.connectEnabled);
    // Only a change starts or stops the timer, so a repaint does not restart its 500 ms.
    if (v.timerEndEnabled && !timerEnd_->isActive()) {
        timerEnd_->start();
    } else if (!v.timerEndEnabled) {
        timerEnd_->stop();
    }
}

// Activation also ends a running hand-over: activate() clears timerEndEnabled and refresh() stops
// the timer. The event still goes on to QWidget.
bool LauncherWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        controller_.activate();
        refresh();
    }
    return QWidget::event(e);
}

bool LauncherWindow::eventFilter(QObject* watched, QEvent* e) {
    // Returning true ends the double click here; other events go on to the label as usual.
    if (watched == logo_ && e->type() == QEvent::MouseButtonDblClick) {
        controller_.openMakerPage();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace nd::launcher
