#include "transfer.h"

#include "files.h"
#include "port_names.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace nd::linkport {

namespace {

constexpr std::size_t kImageWriteBuffer = 262144;
constexpr int kCaptureSettleMs = 3000;
constexpr int kSlotMs = 1000;
constexpr int kSlotPauseMs = 50;

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The timing log of a series. It is emptied when the series starts and takes one whole
// line per write, so a reader sees only complete lines. Opened in text mode: the
// platform's own line end.
class TimingLog {
public:
    TimingLog(const std::string& path, const Console& io) : path_(path), io_(io) {
        std::FILE* f = OpenFile(path, "w");
        if (f) {
            std::fclose(f);
        } else {
            // Without a writable log the images still count: the series goes on.
            io_.err << "Error al abrir el archivo " << path << " para escritura." << std::endl;
        }
    }
    ~TimingLog() {
        if (file_)
            std::fclose(file_);
    }
    TimingLog(const TimingLog&) = delete;
    TimingLog& operator=(const TimingLog&) = delete;

    void OpenForAppend() { file_ = OpenFile(path_, "a"); }

    void Add(int index, bool ok, std::int64_t elapsedMs) {
        if (!file_)
            return;
        const std::string line =
            std::to_string(index) + (ok ? ":OK," : ":fail,") + std::to_string(elapsedMs) + "ms\n";
        std::fputs(line.c_str(), file_);
        std::fflush(file_);
    }

private:
    std::string path_;
    const Console& io_;
    std::FILE* file_ = nullptr;
};

bool ReceiveImage(Serial& port, const Options& options, int j, const Console& io) {
    std::vector<std::uint8_t> payload;
    if (!ReceiveData(port, payload, io)) {
        io.err << "Error al recibir dato [" << (j - 1) << "]" << std::endl;
        FlushInputBuffer(port, io);
        WaitUntilQuiet(port, io, 200, 2000);
        return false;
    }
    io.out << "Datos recibidos (tamaño: " << payload.size() << " bytes)" << std::endl;
    const std::string path = options.imageFolder + "c1_1_1_1f" + std::to_string(j - 1) + ".jpg";
    switch (WriteFileWhole(path, payload.data(), payload.size(), kImageWriteBuffer)) {
    case WriteResult::Written:
        io.out << "Imagen guardada en: " << path << std::endl;
        return true;
    case WriteResult::ShortWrite:
        // A cut image would pass for a frame; it is not published and the slot fails.
        io.err << "Error: no se escribieron todos los bytes en " << path << std::endl;
        return false;
    case WriteResult::CannotOpen:
        break;
    }
    io.err << "Error al abrir el archivo " << path << " para escritura." << std::endl;
    return false;
}

} // namespace

void RunTextCommand(Serial& port, const Options& options, const Console& io) {
    if (!port.WriteData(options.command)) {
        io.err << "Error al enviar el comando." << std::endl;
        return;
    }
    std::vector<std::uint8_t> answer;
    if (!ReceiveDataText(port, answer, io)) {
        io.err << "No se recibieron datos." << std::endl;
        return;
    }
    io.out << "Datos recibidos (tamaño: " << answer.size() << " bytes)" << std::endl;
    if (WriteFileWhole(options.answerFile, answer.data(), answer.size()) != WriteResult::Written) {
        io.err << "Error al abrir el archivo.txt para escritura." << std::endl;
        return;
    }
    io.out << AsText(answer) << std::endl;
    io.out << "Datos guardados en " << options.answerFile << std::endl;
}

void RunSingleImage(Serial& port, const Options& options, const Console& io) {
    if (!port.WriteData(options.command)) {
        io.err << "Error al enviar el comando." << std::endl;
        return;
    }
    std::vector<std::uint8_t> payload;
    if (!ReceiveData(port, payload, io)) {
        io.err << "Error al recibir datos." << std::endl;
        return;
    }
    io.out << "Datos recibidos (tamaño: " << payload.size() << " bytes)" << std::endl;
    // nemadesk polls its own folder for this name, so -d and -f play no part here.
    if (WriteFileWhole("preview.jpg", payload.data(), payload.size(), kImageWriteBuffer) !=
        WriteResult::Written) {
        io.err << "Error al abrir el archivo .jpg para escritura." << std::endl;
        return;
    }
    io.out << "Datos guardados en preview.jpg" << std::endl;
}

void RunSeries(Serial& port, const Options& options, const SeriesCount& count, const Console& io) {
    const std::string capture = "CAPTURE=" + count.text;
    io.out << "Sending: " << capture << std::endl;
    if (port.WriteData(capture)) {
        std::vector<std::uint8_t> answer;
        if (ReceiveDataText(port, answer, io)) {
            io.out << "Datos recibidos (tamaño: " << answer.size() << " bytes)" << std::endl;
            io.out << AsText(answer) << std::endl;
        }
    }

    TimingLog log(options.baseFolder + "speed_test.csv", io);
    io.clock.SleepMs(kCaptureSettleMs);
    log.OpenForAppend();

    // When the current slot was due to start: its second counts from then.
    std::int64_t slotDue = io.clock.NowMs();
    for (int j = 1; j <= count.images; ++j) {
        if (io.starterGone && io.starterGone()) {
            // The program that records the series has gone (killed, crashed): its port
            // must not stay held by a capture nobody sees.
            io.err << "El programa que inició la serie terminó: la serie se detiene en la imagen "
                   << (j - 1) << std::endl;
            return;
        }
        const std::int64_t slotStart = io.clock.NowMs();
        FlushInputBuffer(port, io);
        const std::string transmit = "TRANSMIT=" + std::to_string(j);
        io.out << "Sending: " << transmit << std::endl;
        bool ok = false;
        if (port.WriteData(transmit))
            ok = ReceiveImage(port, options, j, io);
        else
            io.err << "Error al enviar el comando: " << transmit << std::endl;

        log.Add(j - 1, ok, io.clock.NowMs() - slotStart);
        // At most one image per second: an early slot waits out the rest of its second,
        // in pauses that end on the second rather than past it. Whole 50 ms pauses
        // overshot it by half a pause on average, and over a series of a few minutes the
        // last image came seconds after the camera took it. The second counts from when
        // the slot was due, not from when the last pause happened to end: a pause lasts
        // whole timer ticks (about 15.6 ms on Windows), and counted from each slot's own
        // late start those overshoots would add up over the series again.
        const std::int64_t slotEnd = slotDue + kSlotMs;
        std::int64_t now = io.clock.NowMs();
        if (now >= slotEnd) {
            slotDue = now; // a slow transfer: the next slot is due at once
            continue;
        }
        for (; now < slotEnd; now = io.clock.NowMs()) {
            io.clock.SleepMs(static_cast<int>(std::min<std::int64_t>(kSlotPauseMs, slotEnd - now)));
        }
        slotDue = slotEnd;
    }
}

int RunLinkport(const std::vector<std::string>& argv, const RunEnvironment& env) {
    const std::string program = argv.empty() ? std::string("linkport") : argv[0];
    if (argv.size() < 3) {
        env.err << UsageText(program) << std::endl;
        return kExitUsageOrPort;
    }
    const Options options = ParseOptions(std::vector<std::string>(argv.begin() + 1, argv.end()));
    const Mode mode = ModeOf(options.command);

    std::optional<SeriesCount> count;
    if (mode == Mode::Series) {
        // Checked before the port is opened: a bad count touches neither the instrument
        // nor any file.
        count = SeriesCountOf(options.command);
        if (!count) {
            env.err << "Número de imágenes no válido en el comando \"" << options.command
                    << "\": después de AUTO= se espera un número decimal" << std::endl;
            return kExitBadCount;
        }
    }

    const std::string portPath = PortPathFor(options.port, env.programDir);
    Serial port(portPath, env.err);
    if (!port.IsConnected()) {
        env.err << "No se pudo conectar al puerto serial: " << portPath << std::endl;
        return kExitUsageOrPort;
    }
    const Console io{env.clock, env.out, env.err, env.starterGone};
    io.out << "Puerto serial conectado exitosamente: " << portPath << std::endl;
    FlushInputBuffer(port, io);
    io.out << "Enviando comando: " << options.command << std::endl;

    switch (mode) {
    case Mode::Text:
        RunTextCommand(port, options, io);
        break;
    case Mode::SingleImage:
        RunSingleImage(port, options, io);
        break;
    case Mode::Series:
        RunSeries(port, options, *count, io);
        break;
    }
    return kExitOk;
}

} // namespace nd::linkport
