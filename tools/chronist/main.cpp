// chronist: frame capture over the network.
//   chronist ACQUISITION_FOLDER [-period MS] [-frames N]
// Reads the device address and the lapse from the folder's rundata.dat and fetches
// "http://" + address + "/capture" once per second into img/c<tag>f<n>.jpg, n counting
// from 0, for 60 x lapse + 1 frames or until the process is ended. The frame number is
// the second of the recording, so a failed fetch leaves a gap and the next second goes
// on. Every frame is written whole (temporary name, then rename). -period and -frames
// override the one-second period and the frame count (for tests and manual checks).
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tools/chronist/capture_run.h"
#include "util/paths.h"
#include "util/program_args.h"
#include "util/text_file.h"
#include "util/time_scale.h"

namespace {

int Fail(const std::string& reason) {
    std::cerr << "chronist: " << reason << "\n";
    return 1;
}

bool ReadCount(const std::string& text, long& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stol(text);
    return true;
}

} // namespace

static int ToolMain(int argc, char** argv) {
    using namespace nd;
    std::string folderText;
    long periodMs = 1000;
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-period" || arg == "-frames") && i + 1 < argc) {
            long v = 0;
            if (!ReadCount(argv[++i], v) || (arg == "-period" && v < 1)) {
                return Fail("option " + arg + " needs a positive whole number");
            }
            (arg == "-period" ? periodMs : frames) = v;
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option " + arg);
        } else if (folderText.empty()) {
            folderText = arg;
        } else {
            return Fail("more than one acquisition folder given");
        }
    }
    if (folderText.empty()) {
        return Fail("usage: chronist ACQUISITION_FOLDER [-period MS] [-frames N]");
    }
#ifndef _WIN32
    for (auto& c : folderText) {
        c = c == '\\' ? '/' : c;
    }
#endif
    const auto folder = util::PathFromUtf8(folderText);
    auto run = chronist::ReadCaptureRun(folder);
    if (!run) {
        return Fail(run.error());
    }
    if (frames < 0) {
        frames = run->frameCount();
    }
    std::error_code ec;
    std::filesystem::create_directories(folder / "img", ec);
    if (ec) {
        return Fail(util::DescribeFileError(folder / "img", "cannot be created: " + ec.message()));
    }

    // Under a sped-up test clock the period is that clock's.
    periodMs = static_cast<long>(util::RealMs(periodMs));
    httplib::Client client("http://" + run->address);
    const auto limit = std::chrono::milliseconds(std::max(100L, periodMs * 9 / 10));
    client.set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limit));
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limit));
    client.set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(limit));
    const httplib::Headers noCache = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};

    const auto start = std::chrono::steady_clock::now();
    long failures = 0;
#ifndef _WIN32
    // The program that records the station waits for these frames; once it has gone
    // (killed, crashed) nobody does, and the capture stops. On Windows it holds chronist
    // in a job that ends with it.
    const pid_t parent = ::getppid();
#endif
    for (long n = 0; n < frames; ++n) {
#ifndef _WIN32
        if (::getppid() != parent) {
            std::cerr << "chronist: the program that started the capture has ended; stopped after "
                      << n << " frames\n";
            return 0;
        }
#endif
        // Frame n belongs to second n of the recording, whatever the previous fetch took.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(periodMs * n));
        auto reply = client.Get("/capture", noCache);
        if (reply && reply->status == 200 && chronist::LooksLikeWholeJpeg(reply->body)) {
            const auto path = chronist::FramePath(folder, run->address, n);
            if (auto s = util::WriteFileAtomic(path, reply->body); !s) {
                std::cerr << "chronist: frame " << n << ": " << s.error() << "\n";
                ++failures;
            }
        } else {
            std::cerr << "chronist: frame " << n << " not captured ("
                      << (reply ? "HTTP " + std::to_string(reply->status)
                                : httplib::to_string(reply.error()))
                      << ")\n";
            ++failures;
        }
    }
    std::cerr << "chronist: " << (frames - failures) << " of " << frames << " frames captured\n";
    return 0;
}

int main(int argc, char** argv) {
    return nd::util::RunProgramArgv("chronist", argc, argv, ToolMain);
}
