/*
 * Builds the buttons and labels of the training frame and keeps them equal to the session's view.
 * A press runs the matching method of the session, and no training state is kept here. The
 * captions, the texts and whether Auto can be pressed come from the view, so refresh() has to run
 * after each change of the session for the screen to follow.
 */
#include "training/qt/training_panel_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace nd::training {

TrainingPanelWidget::TrainingPanelWidget(TrainingSession& session, QWidget* parent)
    : QGroupBox("Silhouette detection", parent), session_(session) {
    setObjectName("frm_silhouette");
    auto* g = new QGridLayout(this);
    clear_ = new QPushButton(this);
    clear_->setObjectName("cmd_clear");
    auto_ = new QPushButton("Auto", this);
    auto_->setObjectName("cmd_auto");
    auto_->setToolTip("Pick 5 to 8 worms of the preview, small to large, for a training");
    detect_ = new QPushButton(this);
    detect_->setObjectName("cmd_detect");
    last_ = new QLabel(this);
    last_->setObjectName("lbl_last_training");
    hint_ = new QLabel(this);
    hint_->setObjectName("lbl_training_hint");
    hint_->setWordWrap(true);
    g->addWidget(clear_, 0, 0);
    g->addWidget(auto_, 0, 1);
    g->addWidget(detect_, 0, 2);
    g->addWidget(last_, 1, 0, 1, 3);
    g->addWidget(hint_, 2, 0, 1, 3);
    // runPress is looked up at the moment of the press, so a host may set it after the connections
    // are made.
    const auto press = [this](std::function<void()> action) {
        if (runPress) {
            runPress(action);
        } else {
            action();
        }
    };
    QObject::connect(clear_, &QPushButton::clicked, this,
                     [this, press] { press([this] { session_.pressClear(); }); });
    QObject::connect(auto_, &QPushButton::clicked, this,
                     [this, press] { press([this] { session_.pressAuto(); }); });
    QObject::connect(detect_, &QPushButton::clicked, this,
                     [this, press] { press([this] { session_.pressDetect(); }); });
    // Two of the buttons were created without a caption; this first refresh gives them theirs.
    refresh();
}

void TrainingPanelWidget::refresh() {
    const auto& v = session_.view();
    clear_->setText(QString::fromStdString(v.clearCaption));
    auto_->setEnabled(v.autoEnabled);
    detect_->setText(QString::fromStdString(v.detectCaption));
    last_->setText(QString::fromStdString(v.lastTraining));
    hint_->setText(QString::fromStdString(v.hint));
}

} // namespace nd::training
