/*
 * Builds a main window with a Credits menu and a centred text, and reports its closing through a
 * callback that the opener sets after construction.
 */
#include "tests/launcher/placeholder_screen.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>

#include "launcher/about_screen.h"

namespace nd::launcher {

PlaceholderScreen::PlaceholderScreen(const QString& objectName, const QString& title,
                                     QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    // Closing frees the screen, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* credits = menuBar()->addMenu("Credits");
    credits->setObjectName("mn_credits");
    auto* about = credits->addAction("About nemadesk");
    connect(about, &QAction::triggered, this, [this] {
        auto* screen = new AboutScreen(this);
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->show();
    });
    auto* label = new QLabel(title + "\n\nThis screen is not available in this build yet.", this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(640, 400);
}

void PlaceholderScreen::closeEvent(QCloseEvent* event) {
    // The callback runs while the screen still exists. It may be unset, and calling an empty
    // std::function would throw.
    if (onClosed) {
        onClosed();
    }
    event->accept();
}

} // namespace nd::launcher
