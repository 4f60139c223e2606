/*
 * Gives a label one action that a mouse click, a key and an assistive press all reach through
 * activate(). The first label built registers a factory with Qt, which then wraps each ClickLabel
 * in an accessible interface with the link role and a press action.
 */
#include "platform/qt/click_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace nd::platform {

namespace {

class ClickLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickLabelAccessible(ClickLabel* label)
        : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        // An accessible name set on the widget wins; the caption only fills in for an empty one.
        QString shown = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && shown.isEmpty()) {
            shown = static_cast<const ClickLabel*>(widget())->text(); // the caption as it is now
        }
        return shown;
    }
    QStringList actionNames() const override {
        return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<ClickLabel*>(widget())->activate();
        }
    }
};

// Qt offers objects of other kinds here too; null leaves them to its other factories.
QAccessibleInterface* MakeAccessible(const QString&, QObject* object) {
    // While only the QLabel base is built this cast gives null, so an interface asked for that
    // early is not a link.
    if (auto* label = dynamic_cast<ClickLabel*>(object)) {
        return new ClickLabelAccessible(label);
    }
    return nullptr;
}

} // namespace

ClickLabel::ClickLabel(const QString& caption, QWidget* parent, std::function<void()> onClick)
    : QLabel(caption, parent), onClick_(std::move(onClick)) {
    // A static local runs this once, however many labels are built.
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)installed;
    // Setting the caption while only the label part was built may have made (and cached) a
    // plain label's interface for this object: it is made again, now as a link.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made != nullptr && made->role() != QAccessible::Link) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ClickLabel::activate() {
    // Calling an empty std::function would throw, so a label without an action does nothing.
    if (isEnabled() && onClick_) {
        onClick_();
    }
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the label before release does not count.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
    }
    event->accept();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

} // namespace nd::platform
