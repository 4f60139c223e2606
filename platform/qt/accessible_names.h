#pragma once
// Screen readers and desktop GUI test tools find controls by their accessible name.
// Every control gets one: its caption where it shows text, else its objectName.
class QWidget;

namespace nd::platform {

// Names every widget under root (root included) that has no accessible name yet.
// Call it once a screen is built, and again after adding controls later.
void SetAccessibleNames(QWidget* root);

} // namespace nd::platform
