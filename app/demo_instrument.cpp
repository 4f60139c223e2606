/*
 * Launches the simulator as a child process and blocks the caller until the child reports on its
 * standard output that it serves. A failure after the process object is created resets process_,
 * so the destructor has a child to stop only after a successful start. On Windows no process is
 * created and start() just returns an explanation.
 */
#include "app/demo_instrument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <csignal>

namespace nd::app {

QString DemoInstrument::start(const QString& programFolder, const QString& installFolder) {
#ifdef _WIN32
    (void)programFolder;
    (void)installFolder;
    return QStringLiteral(
        "The simulated instrument cannot serve a COM port on Windows without a virtual COM "
        "port driver, so --demo starts none. The example project is in the project list of "
        "Check Results.");
#else
    const QString program = QDir(programFolder).filePath(QStringLiteral("ruvari8-sim"));
    if (!QFileInfo(program).isExecutable()) {
        return program + QStringLiteral(": the simulated instrument is missing");
    }
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    process_->setArguments({QStringLiteral("serve"), QStringLiteral("--serial-link"),
                            QDir(installFolder).filePath(QStringLiteral("ruvari8")),
                            QStringLiteral("--com"), QString::number(kDemoComPort),
                            QStringLiteral("--install"), installFolder, QStringLiteral("--seed"),
                            QStringLiteral("2026")});
    // Standard output must stay apart from the error stream, because the ready line is recognised
    // by how a line begins.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
#ifdef __linux__
    // Ends with the program however the program ends, a kill included.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process_->start();
    if (!process_->waitForStarted(5000)) {
        // Copied before the reset, which destroys the object that holds the reason.
        const QString reason = process_->errorString();
        process_.reset();
        return program + QStringLiteral(": cannot be started (") + reason + QStringLiteral(")");
    }
    // Ready once it prints "serial <pty> <link>".
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    // The limit is tested between waits of up to 500 ms, so giving up can take about 10.5 s.
    while (waited.elapsed() < 10000) {
        if (process_->canReadLine() || process_->waitForReadyRead(500)) {
            while (process_->canReadLine()) {
                said = process_->readLine();
                if (said.startsWith("serial ")) {
                    return {};
                }
            }
        }
        // Tested after reading, so a ready line printed just before the exit still counts.
        if (process_->state() == QProcess::NotRunning) {
            break;
        }
    }
    // The last complete line plus any unread output becomes the reason shown.
    const QString rest = QString::fromLocal8Bit(said + process_->readAll()).trimmed();
    process_.reset();
    return program + QStringLiteral(": the simulated instrument did not start") +
           (rest.isEmpty() ? QString() : QStringLiteral(" (") + rest + QStringLiteral(")"));
#endif
}

DemoInstrument::~DemoInstrument() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        // The polite request comes first so the simulator can remove its link; a kill follows
        // after 3 s.
        process_->terminate();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
}

} // namespace nd::app
