#pragma once
// A stand-in main screen for the launcher's tests (results workbench, image-set processing):
// it carries its "Credits" menu and tells the launcher when it closes.
#include <QMainWindow>
#include <functional>

namespace nd::launcher {

class PlaceholderScreen : public QMainWindow {
public:
    PlaceholderScreen(const QString& objectName, const QString& title, QWidget* parent = nullptr);
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace nd::launcher
