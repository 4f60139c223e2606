/*
 * Puts the clock, dialog, process and file browser interfaces on Qt. Text crosses between UTF-8
 * std::string and QString, and waits run a nested event loop so windows stay responsive. start()
 * records a process in started_ under its bare file name; endStarted() later finds it by that name
 * and ends its whole tree, by job on Windows and by process group elsewhere. An ended entry stays
 * in started_ until a later start() drops it or the starter goes.
 */
#include "platform/qt/qt_services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#ifdef _WIN32
#include "platform/windows_process.h"
#else
#include <csignal>
#include <unistd.h>
#endif

namespace nd::platform {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

QtClock::QtClock() {
    timer_.start();
}

long long QtClock::nowMs() {
    return timer_.elapsed();
}

util::LocalDateTime QtClock::localNow() {
    // Date and time come from one reading, so a call at midnight cannot pair the old day with the
    // new hour.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

void QtClock::wait(int ms) {
    if (ms <= 0) {
        pumpEvents();
        return;
    }
    // The nested loop delivers window events until the timer quits it, so button handlers can run
    // before wait() returns and callers must expect their state to have changed. Zero or less runs
    // pending events once instead.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void QtClock::pumpEvents() {
    QCoreApplication::processEvents();
}

void QtDialogs::tell(const std::string& text, const std::string& title) {
    QMessageBox::information(parent_, Q(title.empty() ? "nemadesk" : title), Q(text));
}

Answer QtDialogs::ask(const std::string& text, Buttons buttons, const std::string& title) {
    const QString caption = Q(title.empty() ? "nemadesk" : title);
    if (buttons == Buttons::YesNo) {
        // Anything but Yes, closing the box included, counts as No.
        return QMessageBox::question(parent_, caption, Q(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                   ? Answer::Yes
                   : Answer::No;
    }
    if (buttons == Buttons::YesNoCancel) {
        const auto pressed = QMessageBox::question(
            parent_, caption, Q(text), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return pressed == QMessageBox::Yes  ? Answer::Yes
               : pressed == QMessageBox::No ? Answer::No
                                            : Answer::Cancel;
    }
    if (buttons == Buttons::OkCancel) {
        return QMessageBox::question(parent_, caption, Q(text),
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok
                   ? Answer::Ok
                   : Answer::Cancel;
    }
    QMessageBox::information(parent_, caption, Q(text));
    return Answer::Ok;
}

std::optional<std::string> QtDialogs::input(const std::string& prompt, const std::string& title,
                                            const std::string& defaultText) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, Q(title), Q(prompt), QLineEdit::Normal, Q(defaultText), &ok);
    // A cancelled box gives nullopt, while an emptied box accepted with OK gives an empty string;
    // callers can tell the two apart.
    if (!ok) {
        return std::nullopt;
    }
    return text.toStdString();
}

struct QtProcessStarter::Started {
    std::string fileName;
    std::unique_ptr<QProcess> process;
#ifdef _WIN32
    HANDLE job = nullptr; // holds the process and everything it starts
    Started(std::string name, std::unique_ptr<QProcess> p, HANDLE j)
        : fileName(std::move(name)), process(std::move(p)), job(j) {}
    ~Started() {
        // This is the job's last handle here: closing it ends what still runs in a job made for
        // endsWithProgram, and leaves the processes of any other job running.
        if (job != nullptr) {
            CloseHandle(job);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
#endif
};

QtProcessStarter::QtProcessStarter() = default;

QtProcessStarter::~QtProcessStarter() {
    // Children are never awaited: one still running is left running (its QProcess is let
    // go, since deleting it would end the child). The ones that have ended are deleted; an
    // end that no event has reported yet is picked up by a wait of no time.
    for (auto& s : started_) {
        if (s->process && s->process->state() != QProcess::NotRunning &&
            !s->process->waitForFinished(0)) {
            s->process->disconnect();
            s->process.release()->setParent(nullptr);
        }
    }
}

bool QtProcessStarter::start(const CommandLine& command) {
    // Forget the ones that have ended.
    std::erase_if(started_, [](const std::unique_ptr<Started>& s) {
        return s->process->state() == QProcess::NotRunning;
    });
    auto process = std::make_unique<QProcess>();
    QStringList args;
    for (const auto& a : command.args) {
        args << Q(a);
    }
    process->setProgram(Q(command.program));
#ifdef _WIN32
    // Native arguments reach the command line without Qt's quoting: the list /c, "a b" (quotes
    // included) becomes /c "a b", where setArguments would escape those quotes again.
    if (command.verbatim) {
        process->setNativeArguments(args.join(QLatin1Char(' ')));
    } else {
        process->setArguments(args);
    }
#else
    process->setArguments(args);
#endif
    if (!command.workingFolder.empty()) {
        process->setWorkingDirectory(Q(command.workingFolder));
    }
    // Nobody reads the output, so it goes to the null device rather than piling up in QProcess's
    // buffers.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const std::string fileName = QFileInfo(Q(command.program)).fileName().toStdString();
#ifdef _WIN32
    // Started suspended and put into a job before it runs, so that ending it ends whatever
    // it started too (a batch's tools); its window shows as the command asks.
    const WORD show = win::ShowCommandOf(command.style);
    process->setCreateProcessArgumentsModifier([show](QProcess::CreateProcessArguments* a) {
        // The flags are added to those Qt has set, and Windows ignores wShowWindow unless
        // STARTF_USESHOWWINDOW is present.
        a->flags |= CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
        a->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        a->startupInfo->wShowWindow = show;
    });
    process->start();
    // Blocks for up to five seconds. On failure the unique_ptr deletes the QProcess and nothing is
    // recorded.
    if (!process->waitForStarted(5000)) {
        return false;
    }
    const auto pid = static_cast<DWORD>(process->processId());
    HANDLE job = nullptr;
    // These two rights are what assigning a process to a job requires. If the handle or the job
    // cannot be had, job stays null and the program still runs, but endStarted() can then end just
    // the process itself.
    if (HANDLE handle = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid)) {
        job = win::HoldInJob(handle, command.endsWithProgram);
        CloseHandle(handle);
    }
    if (!win::ResumeStartedProcess(pid)) {
        process->kill();
        return false;
    }
    started_.push_back(std::make_unique<Started>(fileName, std::move(process), job));
#else
    // Its own process group, so that ending it ends everything it started too.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // The modifier runs in the child between fork and exec, so the group exists before the program
    // can start anything. The group's id equals the child's pid, which is why endStarted() can
    // signal the negated pid.
    process->start();
    if (!process->waitForStarted(5000)) {
        return false;
    }
    started_.push_back(std::make_unique<Started>(Started{fileName, std::move(process)}));
#endif
    return true;
}

int QtProcessStarter::endStarted(const std::string& programFileName) {
    int count = 0;
    for (auto& s : started_) {
        // The state check also guards the signal below: processId() is 0 for a process that is not
        // running, and kill with 0 would hit this program's own group.
        if (!IsProgramNamed(s->fileName, programFileName) ||
            s->process->state() == QProcess::NotRunning) {
            continue;
        }
#ifdef _WIN32
        if (s->job != nullptr) {
            TerminateJobObject(s->job, 1);
        } else {
            s->process->kill();
        }
#else
        ::kill(-static_cast<pid_t>(s->process->processId()), SIGKILL);
#endif
        // Waiting lets QProcess notice the end and update its state, so a second call skips this
        // entry and the next start() removes it.
        s->process->waitForFinished(2000);
        ++count;
    }
    return count;
}

bool QtFileBrowser::open(const std::string& pathOrUrl) {
    const QString target = Q(pathOrUrl);
    // Only text with "://" is parsed as a URL; a path such as C:\data would otherwise be read as
    // having the scheme "c".
    const QUrl url = target.contains("://") ? QUrl(target) : QUrl::fromLocalFile(target);
    return QDesktopServices::openUrl(url);
}

} // namespace nd::platform
