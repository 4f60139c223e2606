/*
 * Puts Qt behind the service interfaces, so that controllers holding a Clock, Dialogs,
 * ProcessStarter or FileBrowser need no Qt types. The clock and the process starter carry state
 * from call to call, while the dialogs hold just a parent window.
 */
#pragma once
// The services as the program uses them, on top of Qt.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/services.h"

class QProcess;

namespace nd::platform {

class QtClock : public Clock {
public:
    QtClock();
    long long nowMs() override;
    util::LocalDateTime localNow() override;
    // Runs a local event loop for the time, so window events are handled meanwhile.
    void wait(int ms) override;
    void pumpEvents() override;

private:
    // Started in the constructor; nowMs() counts from there.
    QElapsedTimer timer_;
};

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void tell(const std::string& text, const std::string& title = {}) override;
    Answer ask(const std::string& text, Buttons buttons, const std::string& title = {}) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText = {}) override;

private:
    // Not owned. It turns null when the widget is destroyed, and later dialogs then open without a
    // parent.
    QPointer<QWidget> parent_;
};

class QtProcessStarter : public ProcessStarter {
public:
    QtProcessStarter();
    // Defined in the source file, where Started is complete: unique_ptr cannot delete an
    // incomplete type.
    ~QtProcessStarter() override;
    bool start(const CommandLine& command) override;
    int endStarted(const std::string& programFileName) override;

private:
    struct Started;
    std::vector<std::unique_ptr<Started>> started_;
};

class QtFileBrowser : public FileBrowser {
public:
    bool open(const std::string& pathOrUrl) override;
};

} // namespace nd::platform
