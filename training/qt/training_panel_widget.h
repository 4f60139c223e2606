#pragma once
// The "Silhouette detection" frame as a panel any screen can embed: New / Cancel / OK,
// Auto (the worms picked without clicks), APPLY / TEST TRAINING, the date of the last training and
// the hint. It mirrors a TrainingSession; clicks on the picture are the host screen's to forward.
#include <QGroupBox>
#include <functional>

#include "training/session/training_session.h"

class QLabel;
class QPushButton;

namespace nd::training {

class TrainingPanelWidget : public QGroupBox {
public:
    TrainingPanelWidget(TrainingSession& session, QWidget* parent = nullptr);
    void refresh();
    // Runs each press of the panel's buttons; the host screen routes them through its own
    // handler, so that a close during a press's waits (TEST TRAINING waits for its tools)
    // comes after the press. Unset, presses run directly.
    std::function<void(const std::function<void()>&)> runPress;

private:
    TrainingSession& session_;
    QPushButton* clear_ = nullptr;
    QPushButton* auto_ = nullptr;
    QPushButton* detect_ = nullptr;
    QLabel* last_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace nd::training
