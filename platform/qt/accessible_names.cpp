#include "platform/qt/accessible_names.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace nd::platform {

namespace {

QString Caption(const QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        text = group->title();
    } else if (widget->isWindow()) {
        text = widget->windowTitle();
    }
    text.remove('&'); // mnemonic markers are not part of what a reader should say
    return text.trimmed();
}

void NameOne(QWidget* widget) {
    if (!widget->accessibleName().isEmpty()) {
        return;
    }
    QString name = Caption(widget);
    if (name.isEmpty()) {
        name = widget->objectName();
    }
    if (!name.isEmpty()) {
        widget->setAccessibleName(name);
    }
}

} // namespace

void SetAccessibleNames(QWidget* root) {
    if (root == nullptr) {
        return;
    }
    NameOne(root);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        NameOne(child);
    }
}

} // namespace nd::platform
