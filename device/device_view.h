#pragma once
// What the device operations show on a screen. The launcher, the acquisition screen and
// nemacli each plug in their own view; tests record the texts.
#include <string>

namespace nd::device {

class DeviceView {
public:
    virtual ~DeviceView() = default;
    // The status line of the screen (launcher LblNews, acquisition screen lbl_messages),
    // repainted at once.
    virtual void showStatus(const std::string& text) = 0;
    // The acquisition screen's "Messages" panel around a set-up or a connect.
    virtual void showMessagesPanel(bool /*visible*/) {}
    // A fresh picture has arrived (captureFrame): show it with its overlays.
    virtual void showPreview(const std::string& /*file*/) {}

    // connectDevice's screen steps (acquisition screen only).
    virtual void hideRunPanels() {}                    // mode 1: acquisition and results panels
    virtual void leavePickMode() {}                    // detection training pick mode
    virtual bool microbeamSelected() { return false; } // else "Tracking"
    virtual void connected(int /*mode*/) {}            // remember the connect mode
    virtual void enablePreviewPanels() {}              // mode 1: preview, plate, silhouette, FOCUS
};

// A view that shows nothing.
class NullDeviceView : public DeviceView {
public:
    void showStatus(const std::string&) override {}
};

} // namespace nd::device
