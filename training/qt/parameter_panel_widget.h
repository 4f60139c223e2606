#pragma once
// The detection parameter fields as a panel any screen can embed: box size and plate
// size, the "..." button with the panel of all fields for manual editing, and the
// "Plate Position" buttons that move the plate window. It mirrors a ParameterPanel.
#include <QWidget>
#include <array>

#include "training/session/parameter_panel.h"

class QFrame;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nd::training {

class ParameterPanelWidget : public QWidget {
public:
    // `withGauss`: the six profile fields of the workbench are shown as well.
    ParameterPanelWidget(ParameterPanel& panel, bool withGauss, QWidget* parent = nullptr);

    // Mirrors the controller's fields and panel state.
    void refresh();
    // The "Plate Position" group, where a screen may add its own controls.
    QVBoxLayout* plateLayout() { return plateLayout_; }
    QLineEdit* field(int key) { return fields_[static_cast<std::size_t>(key)]; }

private:
    QLineEdit* makeField(int key, const char* name);

    ParameterPanel& panel_;
    std::array<QLineEdit*, kWorkbenchKeys> fields_{};
    QFrame* manual_ = nullptr;
    QVBoxLayout* plateLayout_ = nullptr;
};

} // namespace nd::training
