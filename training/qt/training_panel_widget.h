#pragma once
// The "Silhouette detection" frame as a panel any screen can embed: New / Cancel / OK,
// APPLY / TEST TRAINING, the date of the last training and the hint. It mirrors a
// TrainingSession; clicks on the picture are the host screen's to forward.
#include <QGroupBox>

#include "training/session/training_session.h"

class QLabel;
class QPushButton;

namespace nd::training {

class TrainingPanelWidget : public QGroupBox {
public:
    TrainingPanelWidget(TrainingSession& session, QWidget* parent = nullptr);
    void refresh();

private:
    TrainingSession& session_;
    QPushButton* clear_ = nullptr;
    QPushButton* detect_ = nullptr;
    QLabel* last_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace nd::training
