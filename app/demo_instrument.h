#pragma once
// "nemadesk --demo": the simulated instrument beside the program, so a new user can record
// without one. On Linux ruvari8-sim serves its serial side on a pseudo-terminal that it
// registers as COM3 of the installation folder (comports.dat), as scripts/demo does;
// START New Acquisition then finds it like a real instrument. It ends with the program,
// also when the program is killed. Windows has no pseudo-terminals: the simulator's
// serial side would need a virtual COM port driver, so there the program says so.
#include <QProcess>
#include <QString>

#include <memory>

namespace nd::app {

class DemoInstrument {
public:
    // Starts programFolder/ruvari8-sim for installFolder and waits for its serial line
    // (a few seconds at most). Returns an empty text when it serves, else what went wrong
    // for the operator to read.
    QString start(const QString& programFolder, const QString& installFolder);
    // Ends the simulator, which removes its pseudo-terminal link.
    ~DemoInstrument();

private:
    std::unique_ptr<QProcess> process_;
};

inline constexpr int kDemoComPort = 3;

} // namespace nd::app
