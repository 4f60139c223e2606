// Whole linkport runs in this process: command line, modes, files and texts, against a
// scripted instrument on a pseudo-terminal. Pauses and limits run on virtual time.
#include "pty_peer.h"
#include "test_support.h"
#include "transfer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

namespace nd::linkport::testing {
namespace {

// Size and seed both depend on j: image 1 has 437 bytes, image 3 has 511. An image stored under
// another's name therefore shows in the comparison.
std::vector<std::uint8_t> ImageFor(int j) {
    return PtyPeer::Payload(400 + j * 37, j);
}

// What the instrument answers. Texts end in CR LF like the instrument's; a series frame
// j carries ImageFor(j); `badFrame` answers that TRANSMIT with a wrong check byte.
struct Instrument {
    std::string textAnswer = "RUVARi8 1.0\r\n";
    bool silent = false;
    // The series counts its images from 1, so -1 matches no TRANSMIT and every frame is good.
    int badFrame = -1;
    std::vector<std::uint8_t> preview = PtyPeer::Payload(5000, 99);

    PtyPeer::Script Script() const {
        // Captures a copy of the instrument. The peer's thread goes on using the script after Run
        // has returned, when an instrument passed as a temporary, such as Run's default argument,
        // no longer exists.
        return [*this](PtyPeer& p, const std::string& cmd) {
            if (silent)
                return;
            if (cmd.rfind("TRANSMIT=", 0) == 0) {
                // "TRANSMIT=" is nine characters long; the image number starts right after it.
                const int j = std::stoi(cmd.substr(9));
                // The bad frame is followed by bytes that belong to no frame. In a series they
                // must not spoil the next image, which FailedImageDoesNotStopTheSeries checks with
                // image 3 after a bad image 2.
                if (j == badFrame)
                    p.Send(PtyPeer::Frame(ImageFor(j), 0x42 ^ 0xff) + "trailing noise");
                else
                    p.SendFrame(ImageFor(j));
            } else if (cmd == "PREVIEW") {
                p.SendFrame(preview);
            } else if (cmd.rfind("CAPTURE=", 0) == 0) {
                p.Send("OK\r\n");
            } else {
                p.Send(textAnswer);
            }
        };
    }
};

// Receive times differ from run to run, so the number is replaced by "#" before whole outputs are
// compared.
std::string Normalized(const std::string& text) {
    static const std::regex ms("Tiempo de recepción: [0-9]+ ms");
    return std::regex_replace(text, ms, "Tiempo de recepción: # ms");
}

// Three folders keep the roles apart: install holds comports.dat, work is the current folder, and
// acq is the acquisition given with -d. The output streams and the clock live as long as the test,
// so several calls of Run add to the same texts and the same time.
class LinkportTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        // COM3 leads to the scripted peer, COM1 to a port that cannot be opened. The CR LF line
        // ends must not end up in the port's path.
        WriteFile(install / "comports.dat", "COM1=/dev/null-port\r\nCOM3=" + peer.Path() + "\r\n");
        char buffer[4096];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        previousDir = buffer;
        // Answers without a folder and preview.jpg land in the current folder. That folder belongs
        // to the whole process, so TearDown goes back to the previous one before the fixture's
        // members are destroyed.
        ASSERT_EQ(::chdir(work.path().c_str()), 0);
        std::filesystem::create_directory(acq.path() / "img");
    }
    void TearDown() override { (void)::chdir(previousDir.c_str()); }

    int Run(std::vector<std::string> args, const Instrument& instrument = {},
            std::function<bool()> starterGone = {}) {
        // The peer is started once per test. The instrument of the first Run answers all later
        // ones too, and one passed to a later call has no effect.
        if (!serving) {
            peer.Serve(instrument.Script());
            serving = true;
        }
        // RunLinkport expects the program's name in front, as in argv; the usage text repeats it.
        args.insert(args.begin(), "linkport");
        const RunEnvironment env{clock, out, err, install.path().string(), std::move(starterGone)};
        return RunLinkport(args, env);
    }
    std::string AcqOption() const { return "-d" + acq.path().string(); }
    std::string Acq(const std::string& name) const { return acq / name; }

    PtyPeer peer;
    bool serving = false;
    TempDir install, work, acq;
    std::string previousDir;
    VirtualClock clock;
    std::ostringstream out, err;
};

TEST_F(LinkportTransfer, TextCommandStoresTheAnswerLine) {
    // Left-overs of an earlier exchange are flushed before the command goes out.
    peer.Send("stale\n");
    const std::string answer = work / "tmp2025010100.txt";
    // The old content has 23 bytes and the new answer 12, so any rest of the old text would show.
    WriteFile(answer, "an older, longer answer");
    EXPECT_EQ(Run({"COM3", "VERSION", "-f" + answer}), 0);
    // The instrument sends 13 bytes. The answer ends at the LF, which is dropped, while the CR is
    // kept: 12 bytes, the size reported below.
    EXPECT_EQ(ReadFile(answer), "RUVARi8 1.0\r");
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"VERSION"});
    EXPECT_EQ(Normalized(out.str()), "Puerto serial conectado exitosamente: " + peer.Path() +
                                         "\n"
                                         "Input buffer flushed OK\n"
                                         "Enviando comando: VERSION\n"
                                         "Tiempo de recepción: # ms\n"
                                         "Datos recibidos (tamaño: 12 bytes)\n"
                                         "RUVARi8 1.0\r\n"
                                         "Datos guardados en " +
                                         answer + "\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(FilesIn(work.path()), std::vector<std::string>{"tmp2025010100.txt"});
}

TEST_F(LinkportTransfer, AnswerFileNames) {
    struct Case {
        // A null option leaves -f out, which gives answer.txt. Quotes around a name are removed,
        // and the space inside it stays.
        const char* option;
        const char* file;
    } cases[] = {
        {nullptr, "answer.txt"},
        {"-f\"my answer.txt\"", "my answer.txt"},
        {"-fa.txt", "a.txt"},
    };
    // Setting the flag along with Serve keeps Run from starting the peer a second time.
    peer.Serve(Instrument{}.Script());
    serving = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"COM3", "STATUS"};
        if (c.option)
            args.push_back(c.option);
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(ReadFile(work / c.file), "RUVARi8 1.0\r");
    }
    EXPECT_EQ(FilesIn(work.path()),
              (std::vector<std::string>{"a.txt", "answer.txt", "my answer.txt"}));
}

TEST_F(LinkportTransfer, NoAnswerWritesNoFile) {
    Instrument silent;
    silent.silent = true;
    // A silent instrument still gives exit code 0; a caller can tell only from the error text and
    // the missing file.
    EXPECT_EQ(Run({"COM3", "STATUS", "-fa.txt"}, silent), 0);
    EXPECT_EQ(err.str(), "Timeout esperando datos.\nNo se recibieron datos.\n");
    EXPECT_TRUE(FilesIn(work.path()).empty());
}

TEST_F(LinkportTransfer, PreviewGoesToTheCurrentFolderWhateverTheOptions) {
    const Instrument instrument;
    EXPECT_EQ(Run({"COM3", "PREVIEW", AcqOption(), "-fa.txt"}, instrument), 0);
    EXPECT_EQ(ReadFile(work / "preview.jpg"), AsString(instrument.preview));
    EXPECT_EQ(FilesIn(work.path()), std::vector<std::string>{"preview.jpg"});
    // The acquisition folder given with -d keeps nothing but the img folder made by SetUp.
    EXPECT_EQ(FilesIn(acq.path()), std::vector<std::string>{"img"});
    EXPECT_NE(
        out.str().find("Datos recibidos (tamaño: 5000 bytes)\nDatos guardados en preview.jpg\n"),
        std::string::npos);
}

TEST_F(LinkportTransfer, FailedPreviewLeavesTheOldPicture) {
    WriteFile(work / "preview.jpg", "old picture");
    Instrument broken;
    // badFrame spoils only answers to TRANSMIT, while PREVIEW always gets a good frame, so the
    // failure is provoked with TRANSMIT=5.
    broken.badFrame = 5;
    EXPECT_EQ(Run({"COM3", "TRANSMIT=5"}, broken), 0);
    EXPECT_EQ(ReadFile(work / "preview.jpg"), "old picture");
    EXPECT_EQ(err.str(), "Error: CRC no coincide.\nError al recibir datos.\n");
    // No partly written or temporary file may stay beside the old picture either.
    EXPECT_EQ(FilesIn(work.path()), std::vector<std::string>{"preview.jpg"});
}

TEST_F(LinkportTransfer, SeriesOfThree) {
    const auto start = clock.NowMs();
    EXPECT_EQ(Run({"COM3", "AUTO=3", AcqOption()}), 0);
    // The instrument counts images from 1 and the files count from 0: TRANSMIT=1 becomes f0,
    // TRANSMIT=3 becomes f2.
    EXPECT_EQ(peer.Commands(),
              (std::vector<std::string>{"CAPTURE=3", "TRANSMIT=1", "TRANSMIT=2", "TRANSMIT=3"}));
    EXPECT_EQ(FilesIn(acq.path() / "img"),
              (std::vector<std::string>{"c1_1_1_1f0.jpg", "c1_1_1_1f1.jpg", "c1_1_1_1f2.jpg"}));
    for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(ReadFile(Acq("img/c1_1_1_1f" + std::to_string(j - 1) + ".jpg")),
                  AsString(ImageFor(j)));
    EXPECT_TRUE(std::regex_match(ReadFile(Acq("speed_test.csv")),
                                 std::regex("0:OK,[0-9]+ms\n1:OK,[0-9]+ms\n2:OK,[0-9]+ms\n")))
        << ReadFile(Acq("speed_test.csv"));
    // Three seconds for the capture, then one slot of at least a second per image.
    // A slot that ends early waits in 50 ms steps, so it is not much longer either.
    EXPECT_GE(clock.NowMs() - start, 3000 + 3 * 1000);
    // On virtual time the run takes from 6000 to under 6600 ms, which leaves 200 ms of overshoot
    // for each of the three slots.
    EXPECT_LT(clock.NowMs() - start, 3000 + 3 * 1000 + 600);
    const std::string o = out.str();
    EXPECT_NE(o.find("Enviando comando: AUTO=3\nSending: CAPTURE=3\n"), std::string::npos);
    EXPECT_NE(o.find("Datos recibidos (tamaño: 3 bytes)\nOK\r\n"), std::string::npos);
    EXPECT_NE(o.find("Imagen guardada en: " + acq.path().string() + "/img/c1_1_1_1f2.jpg\n"),
              std::string::npos);
    EXPECT_EQ(err.str(), "");
}

// On a busy machine every pause runs a little long. The series still keeps to one image
// a second: a slot ends within a pause's overshoot of its second, so the last image of a
// long series is not seconds late.
// Pauses that last whole timer ticks (Windows) must not add up either.
TEST_F(LinkportTransfer, SeriesKeepsItsPaceWhenPausesRunLong) {
    // With the first machine a 50 ms pause lasts 54 ms; with the second it is rounded up to four
    // ticks, 64 ms.
    const struct { int oversleepMs, tickMs; } machines[] = {{4, 0}, {0, 16}};
    for (const auto& m : machines) {
        SCOPED_TRACE("oversleep " + std::to_string(m.oversleepMs) + " ms, tick " +
                     std::to_string(m.tickMs) + " ms");
        clock.oversleepMs = m.oversleepMs;
        clock.tickMs = m.tickMs;
        const auto start = clock.NowMs();
        // Both rounds share one peer, whose list keeps growing, so only the commands added in this
        // round are counted: one CAPTURE and 20 TRANSMIT make 21.
        const auto commands = peer.Commands().size();
        EXPECT_EQ(Run({"COM3", "AUTO=20", AcqOption()}), 0);
        EXPECT_EQ(peer.Commands().size() - commands, 21u);
        const auto took = clock.NowMs() - start;
        EXPECT_GE(took, 3000 + 20 * 1000 - 16);
        // The limit covers the whole series, not each image. If 4 ms were lost on each of some
        // twenty pauses in a slot, that would be 80 ms per image and 1.6 s after 20 images, far
        // over the 100 ms allowed.
        EXPECT_LT(took, 3000 + 20 * 1000 + 100);
    }
}

TEST_F(LinkportTransfer, FailedImageDoesNotStopTheSeries) {
    // The log of an earlier series is emptied first.
    WriteFile(Acq("speed_test.csv"), "0:OK,1000ms\n1:OK,1000ms\n2:OK,1000ms\n3:OK,1000ms\n");
    Instrument instrument;
    instrument.badFrame = 2;
    EXPECT_EQ(Run({"COM3", "AUTO=3", AcqOption()}, instrument), 0);
    // One CAPTURE and three TRANSMIT: the failed image is not asked for again.
    EXPECT_EQ(peer.Commands().size(), 4u);
    // The failed image leaves a gap in the numbers. The third image is still f2, so a file's
    // number keeps telling its place in the series.
    EXPECT_EQ(FilesIn(acq.path() / "img"),
              (std::vector<std::string>{"c1_1_1_1f0.jpg", "c1_1_1_1f2.jpg"}));
    EXPECT_TRUE(std::regex_match(ReadFile(Acq("speed_test.csv")),
                                 std::regex("0:OK,[0-9]+ms\n1:fail,[0-9]+ms\n2:OK,[0-9]+ms\n")))
        << ReadFile(Acq("speed_test.csv"));
    EXPECT_EQ(err.str(), "Error: CRC no coincide.\nError al recibir dato [1]\n");
}

// The program that started the series ends after two images (killed, crashed): the
// series stops there and lets the port go, instead of recording for nobody.
TEST_F(LinkportTransfer, SeriesStopsOnceItsStarterHasGone) {
    int asked = 0;
    // The callback says no twice and yes the third time. Asked once before each image, it lets
    // images 1 and 2 through and stops the series before TRANSMIT=3; the message names that one by
    // its file number, 2. Stopping this way still gives exit code 0.
    EXPECT_EQ(Run({"COM3", "AUTO=10", AcqOption()}, {}, [&] { return ++asked > 2; }), 0);
    EXPECT_EQ(peer.Commands(),
              (std::vector<std::string>{"CAPTURE=10", "TRANSMIT=1", "TRANSMIT=2"}));
    EXPECT_EQ(FilesIn(acq.path() / "img"),
              (std::vector<std::string>{"c1_1_1_1f0.jpg", "c1_1_1_1f1.jpg"}));
    EXPECT_NE(err.str().find("la serie se detiene en la imagen 2"), std::string::npos) << err.str();
}

TEST_F(LinkportTransfer, AnyCommandWithAutoIsASeries) {
    // Without an equals sign there is no count to read and the series has one image. That differs
    // from "AUTO=", whose empty count is refused in CountThatIsNotANumberTouchesNothing.
    EXPECT_EQ(Run({"COM3", "XAUTOX", AcqOption()}), 0);
    EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"CAPTURE=1", "TRANSMIT=1"}));
    EXPECT_EQ(FilesIn(acq.path() / "img"), std::vector<std::string>{"c1_1_1_1f0.jpg"});
}

TEST_F(LinkportTransfer, ImageFolderMissing) {
    // The series does not create the img folder itself. The image fails, the timing log still
    // records it, and the exit code stays 0.
    std::filesystem::remove(acq.path() / "img");
    EXPECT_EQ(Run({"COM3", "AUTO=1", AcqOption()}), 0);
    EXPECT_EQ(err.str(), "Error al abrir el archivo " + acq.path().string() +
                             "/img/c1_1_1_1f0.jpg para escritura.\n");
    EXPECT_TRUE(std::regex_match(ReadFile(Acq("speed_test.csv")), std::regex("0:fail,[0-9]+ms\n")));
    EXPECT_EQ(FilesIn(acq.path()), std::vector<std::string>{"speed_test.csv"});
}

TEST_F(LinkportTransfer, TimingLogThatCannotBeWrittenLeavesTheImages) {
    // A folder with the log's name makes opening the log fail, whatever rights the tests run with.
    std::filesystem::create_directory(acq.path() / "speed_test.csv");
    EXPECT_EQ(Run({"COM3", "AUTO=2", AcqOption()}), 0);
    EXPECT_EQ(FilesIn(acq.path() / "img"),
              (std::vector<std::string>{"c1_1_1_1f0.jpg", "c1_1_1_1f1.jpg"}));
    // The message comes once for the whole series, not once per image.
    EXPECT_EQ(err.str(), "Error al abrir el archivo " + acq.path().string() +
                             "/speed_test.csv para escritura.\n");
}

TEST_F(LinkportTransfer, ImageCutShortOnDiskIsNotPublished) {
    // A file size limit makes the write fall short, as a full disk would.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that linkport can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Image 1 has 437 bytes and is cut at 300, while the short timing log still fits. Only the
    // soft limit is lowered, because an ordinary user could not raise the hard one again.
    small.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that the limit and the signal handler, which hold
    // for the whole process, are restored before any check can write output.
    const int code = Run({"COM3", "AUTO=1", AcqOption()});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FilesIn(acq.path() / "img").empty());
    EXPECT_EQ(err.str(), "Error: no se escribieron todos los bytes en " + acq.path().string() +
                             "/img/c1_1_1_1f0.jpg\n");
    EXPECT_TRUE(std::regex_match(ReadFile(Acq("speed_test.csv")), std::regex("0:fail,[0-9]+ms\n")));
}

TEST_F(LinkportTransfer, CountThatIsNotANumberTouchesNothing) {
    for (const char* command : {"AUTO=abc", "AUTO=", "AUTO=-2"}) {
        SCOPED_TRACE(command);
        err.str("");
        // Code 2 marks a refused count; usage and port failures give 1.
        EXPECT_EQ(Run({"COM3", command, AcqOption()}), 2);
        EXPECT_NE(err.str().find(command), std::string::npos) << err.str();
        // Even the line about a successful connection is missing, so the count is checked before
        // the port is opened.
        EXPECT_EQ(out.str(), "");
    }
    // Waits 200 ms of real time, because a command that was sent would reach the peer's thread
    // only after a moment.
    EXPECT_FALSE(peer.WaitForCommands(1, 200));
    EXPECT_EQ(FilesIn(acq.path()), std::vector<std::string>{"img"});
    EXPECT_TRUE(FilesIn(work.path()).empty());
}

TEST_F(LinkportTransfer, UsageAndPortFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "Uso: linkport COMn \"comando\" -d\"Destination_folder\" -f\"Interchange_file\"\n"},
        {{"COM3"},
         "Uso: linkport COMn \"comando\" -d\"Destination_folder\" -f\"Interchange_file\"\n"},
        {{"COM1", "VERSION"},
         "Error abriendo el puerto serial\nNo se pudo conectar al puerto serial: /dev/null-port\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        // err collects the text of all runs and is emptied for each case; out is left alone, so
        // the check after the loop covers all three.
        err.str("");
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_EQ(err.str(), c.err);
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(FilesIn(work.path()).empty());
}

} // namespace
} // namespace nd::linkport::testing
