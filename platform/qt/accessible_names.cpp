#include "platform/qt/accessible_names.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace nd::platform {

namespace {

// Controls whose caption is what a reader says: Qt reports it live.
bool HasCaption(const QWidget* widget) {
    if (widget->isWindow() || qobject_cast<const QAbstractButton*>(widget) != nullptr ||
        qobject_cast<const QGroupBox*>(widget) != nullptr) {
        return true;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // A label showing a picture has nothing else to be heard by.
        return label->pixmap().isNull();
    }
    return false;
}

void NameOne(QWidget* widget) {
    if (!widget->accessibleName().isEmpty() || HasCaption(widget) ||
        widget->objectName().isEmpty()) {
        return;
    }
    widget->setAccessibleName(widget->objectName());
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

void NamePicture(QLabel* picture) {
    if (picture != nullptr && picture->accessibleName().isEmpty()) {
        picture->setAccessibleName(picture->objectName());
    }
}

} // namespace nd::platform
