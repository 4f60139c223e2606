#pragma once
// Screen readers and desktop GUI test tools find controls by their accessible name.
// A control that shows a caption (a button, a label, a group box, a window) is heard by
// that caption as it is now: Qt reports the current text when no name is set, so none is
// ever set on those, and a caption that changes (a time label, Start becoming Stop) is
// never heard with an old value. Controls without a caption (text boxes, lists, pictures)
// are named once, by their objectName.
class QLabel;
class QWidget;

namespace nd::platform {

// Names every captionless widget under root (root included) that has no accessible name
// yet. Call it once a screen is built, and again after adding controls later.
void SetAccessibleNames(QWidget* root);

// A label that shows a picture drawn later: named by its objectName like a captionless
// control, since it has no text to be heard by.
void NamePicture(QLabel* picture);

} // namespace nd::platform
