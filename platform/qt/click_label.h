#pragma once
// A label that acts when clicked, as the screens' "< Back" and "Next >" links do. A plain
// label with a mouse hook works for the mouse only: a screen reader hears it as text with
// nothing to press, and the keyboard cannot reach it. This one is heard as a link by its
// caption, offers the press action to assistive technology, and takes Tab, Space and
// Enter like a button.
#include <QLabel>
#include <functional>

namespace nd::platform {

class ClickLabel : public QLabel {
public:
    ClickLabel(const QString& caption, QWidget* parent, std::function<void()> onClick = {});
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
    // What a click, a key or an assistive press does (nothing while disabled).
    void activate();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onClick_;
};

} // namespace nd::platform
