#pragma once
// The About screen: logo, version and credits; opened from the "Credits" menu entries.
#include <QDialog>

namespace nd::launcher {

class AboutScreen : public QDialog {
public:
    explicit AboutScreen(QWidget* parent = nullptr);
};

// Draws the program's logo (a worm over a plate) at the given size.
QPixmap MakeLogo(int width, int height);

} // namespace nd::launcher
