#pragma once
// nemacli acquire against ruvari8-sim in real time: the programs of an installation
// folder started as child processes, the acquisition folders they leave, and the
// process table checked for anything left running. Shared by the end-to-end tests of
// whole runs and of runs under the simulator's faults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "util/text_file.h"

extern char** environ;

namespace acquiretest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process with its standard output on a pipe.
class Child {
public:
    // `withErrors` sends standard error into the same pipe.
    explicit Child(std::vector<std::string> argv, bool withErrors = false) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (withErrors) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        }
        // The child keeps no copy of the read end: once the parent closes its own, a further write
        // fails at once rather than filling a pipe nobody reads.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or read() would never report the end of the output
        // after the child has gone.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        // Once finish() has reaped the child, its process id may belong to another process, so
        // only an unreaped child is killed. The waitpid keeps it from staying a zombie.
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    // The next line of output, or empty after the time-out or at its end.
    std::string readLine(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Buffered lines go out before the deadline or the pipe is looked at. A read that
            // brings "a\nb\nc" yields a, then b on the next call, while c waits for its newline.
            if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                all_ += line + "\n";
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
                return {};
            }
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            // 0 is the end of the output, below 0 an error. Text left without a final newline
            // stays in pending_ and does not reach output().
            if (n <= 0) {
                return {};
            }
            pending_.append(buf, static_cast<size_t>(n));
        }
    }
    // Reads the rest of the output and waits for the exit status (-1 after the time-out).
    int finish(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Reading and waiting alternate, because a child that has filled the pipe blocks until
        // someone reads and would never exit under a plain wait. With WNOHANG, waitpid returns 0
        // while the child still runs.
        while (Clock::now() < end) {
            readLine(200);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (!readLine(100).empty()) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        // exited_ is still false here, so the destructor kills the child, or finish() can be
        // called again.
        return -1;
    }
    void signal(int s) { kill(pid_, s); }
    const std::string& output() const { return all_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string pending_;
    std::string all_;
};

inline std::string App(const std::string& program) {
    return std::string(NEMADESK_APP_DIR) + "/" + program;
}

// Processes whose command line mentions the folder (the programs of that installation).
inline std::vector<std::string> ProcessesUsing(const std::string& folder, pid_t except) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // /proc also holds entries that are not processes; the digits test comes first because
        // stoi throws on their names. With except at -1 no process is left out.
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == except) {
            continue;
        }
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), {});
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        std::ifstream stat(e.path() / "stat");
        std::string statText((std::istreambuf_iterator<char>(stat)), {});
        // The state letter follows the bracketed program name in stat. A zombie has ended and only
        // waits for its parent, so it does not count as running.
        const bool zombie = statText.find(") Z ") != std::string::npos;
        if (!zombie && cmd.find(folder) != std::string::npos) {
            found.push_back(cmd);
        }
    }
    return found;
}

// The frames (*.jpg) in a folder of frames.
inline int FramesIn(const fs::path& img) {
    int frames = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(img, ec)) {
        frames += e.path().extension() == ".jpg";
    }
    return frames;
}

// The programs of a run keep a time of their own (NEMADESK_TIME_SCALE): twice the wall
// clock's, so a run that records for minutes of their time takes half of that. Their
// limits on each other's answers, and the test's own, stay in real time. Twice, not more:
// the real costs do not shrink with it (a frame rendered, a picture decoded), and a run
// at twice the pace makes twice the work per second on a machine that runs all the
// recordings at once. The four-station runs keep the real pace, so the pace itself stays
// tested.
inline void UseTimeScale(const char* scale) {
    ::setenv("NEMADESK_TIME_SCALE", scale, 1);
}
inline constexpr const char* kFastTime = "2";
inline constexpr const char* kRealTime = "1";

// An installation folder with its own simulator: the programs copied in, and the detector
// trained on eight crawling animals of station 1.
class AcquireInstall {
public:
    void Prepare() {
        for (const char* p :
             {"linkport", "picdec", "blobscan", "beamgrid", "chronist", "nemacli"}) {
            fs::copy_file(App(p), dir / p);
        }
        // Train the detector on eight crawling animals of station 1, as the operator does
        // on the preview before a run.
        const std::string plate = (dir / "plate").string();
        Child record({App("ruvari8-sim"), "record", "--out", plate, "--frames", "1", "--station",
                      "1", "--seed", "11", "--truth", plate + "/truth.csv"});
        ASSERT_EQ(record.finish(60000), 0);
        std::vector<std::string> train{(dir / "nemacli").string(), "train",
                                       plate + "/img/c1_1_1_1f0.jpg"};
        auto truth = nd::util::ReadLines(plate + "/truth.csv");
        ASSERT_TRUE(truth);
        // Row 0 is the heading. The train command begins with 3 words and each animal adds 2, so
        // the loop stops at 3 + 16 = 19 words, which is eight animals; --into is added later to
        // stay out of that count.
        for (size_t i = 1; i < truth->size() && train.size() < 3 + 16; ++i) {
            double f[7];
            if (std::sscanf(truth->at(i).c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &f[0], &f[1],
                            &f[2], &f[3], &f[4], &f[5], &f[6]) == 7 &&
                f[5] == 1) {
                train.push_back("--at");
                train.push_back(std::to_string(std::lround(f[3])) + "," +
                                std::to_string(std::lround(f[4])));
            }
        }
        train.push_back("--into");
        train.push_back(dir.str());
        Child trainer(train);
        ASSERT_EQ(trainer.finish(60000), 0);
    }

    void StartSim(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{App("ruvari8-sim"),
                                      "serve",
                                      "--serial-link",
                                      (dir / "tty").string(),
                                      "--com",
                                      "3",
                                      "--install",
                                      dir.str(),
                                      "--http",
                                      "127.0.0.1:0",
                                      "--seed",
                                      "11",
                                      "--travel-ms",
                                      "100",
                                      "--truth",
                                      (dir / "truth.csv").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<Child>(args);
        // Port 0 lets the system choose a free port, so the real address is taken from the line
        // that starts with "http ". It may be either of the first two lines.
        for (int i = 0; i < 2; ++i) {
            const std::string line = sim->readLine(20000);
            if (line.rfind("http ", 0) == 0) {
                http = line.substr(5);
            }
            ASSERT_FALSE(line.empty()) << "the simulator did not start";
        }
        ASSERT_FALSE(http.empty());
    }

    std::unique_ptr<Child> Acquire(std::vector<std::string> args, bool withErrors = false) {
        std::vector<std::string> argv{
            (dir / "nemacli").string(), "acquire", "--project", "exp", "--install", dir.str()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, withErrors);
    }

    // Acquisition folders of the project, in name order.
    std::vector<fs::path> Acquisitions() const {
        std::vector<fs::path> out;
        if (fs::exists(dir / "exp")) {
            for (const auto& e : fs::directory_iterator(dir / "exp")) {
                if (e.is_directory()) {
                    out.push_back(e.path());
                }
            }
        }
        // The directory is listed in no particular order, and CheckFourStations() pairs the k-th
        // folder with the k-th station.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The number of animals the simulator put on each station (from its ground truth).
    std::map<int, int> AnimalsPerStation() const {
        // An animal can have a row in more than one frame, so a set counts it once: rows 0,2,7 and
        // 1,2,7 are both animal 7 of station 2.
        std::map<int, std::set<int>> animals;
        auto lines = nd::util::ReadLines(dir / "truth.csv");
        for (size_t i = 1; lines && i < lines->size(); ++i) {
            int frame, station, animal;
            if (std::sscanf(lines->at(i).c_str(), "%d,%d,%d", &frame, &station, &animal) == 3) {
                animals[station].insert(animal);
            }
        }
        std::map<int, int> out;
        for (const auto& [s, a] : animals) {
            out[s] = static_cast<int>(a.size());
        }
        return out;
    }

    // "#Particles" of a report beside the acquisition folder.
    static int ReportParticles(const fs::path& acquisition) {
        for (const auto& e : fs::directory_iterator(acquisition.parent_path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(acquisition.filename().string() + "report", 0) == 0) {
                auto lines = nd::util::ReadLines(e.path());
                for (size_t i = 0; lines && i + 1 < lines->size(); ++i) {
                    if (lines->at(i).rfind("Time;#Particles", 0) == 0) {
                        // The count is the second field of the row under the heading: in
                        // "0.5;21;3" the text after the first semicolon is "21;3", and stoi stops
                        // at the next one, giving 21.
                        return std::stoi(lines->at(i + 1).substr(lines->at(i + 1).find(';') + 1));
                    }
                }
            }
        }
        // -1 when no report or row is found; it differs from a true count t by t + 1, so the check
        // against a tenth of t cannot pass.
        return -1;
    }

    void ExpectNothingLeft(const fs::path& acquisition) {
        // The simulator has the folder on its command line too and is meant to go on running, so
        // it is left out by its process id.
        EXPECT_EQ(ProcessesUsing(dir.str(), sim ? sim->pid() : -1), std::vector<std::string>{});
        for (const auto& e : fs::directory_iterator(acquisition / "img")) {
            EXPECT_NE(e.path().extension(), ".pgm") << e.path();
        }
    }

    void CheckFourStations(bool network) {
        UseTimeScale(kRealTime);
        StartSim();
        std::vector<std::string> args{network ? "--address" : "--com", network ? http : "3"};
        // Plates of crawling animals (20, 50 and 30 of them), and one of 15 crawling, 5
        // paralysed and 5 dead ones, paler than the crawling animals of the training.
        for (const char* a :
             {"--name", "plates", "--stations", "1,2,4,7", "--lapse", "0.5", "--report"}) {
            args.push_back(a);
        }
        auto run = Acquire(args);
        ASSERT_EQ(run->finish(360000), 0) << run->output();
        EXPECT_NE(run->output().find("Ended"), std::string::npos);
        const auto folders = Acquisitions();
        ASSERT_EQ(folders.size(), 4u) << run->output();
        const auto animals = AnimalsPerStation();
        const int stations[] = {1, 2, 4, 7};
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(folders[k].string());
            EXPECT_NE(folders[k].filename().string().find(
                          "_plates_[" + std::to_string(stations[k]) + "]_Station"),
                      std::string::npos);
            for (const char* f : {"xy_worms.bin", "worm_trails.csv", "rundata.dat", "setup.dat",
                                  "stations.dat", "training.dat"}) {
                EXPECT_TRUE(fs::exists(folders[k] / f)) << f;
            }
            int frames = 0;
            for (const auto& e : fs::directory_iterator(folders[k] / "img")) {
                frames += e.path().extension() == ".jpg";
            }
            EXPECT_GE(frames, 30);
            const int truth = animals.at(stations[k]);
            const int found = ReportParticles(folders[k]);
            EXPECT_LE(std::abs(found - truth), 0.1 * truth) << found << " of " << truth;
            ExpectNothingLeft(folders[k]);
        }
    }

    // A run of stations 1 and 2 at a lapse of a minute, once `frames` frames of station 1
    // are on disk; `acquisition` is station 1's folder.
    std::unique_ptr<Child> RunUntilFramesAreIn(const std::string& name, int frames,
                                               fs::path& acquisition) {
        auto run = Acquire({"--com", "3", "--name", name, "--stations", "1,2", "--lapse", "1"});
        const std::string started = run->readLine(60000);
        EXPECT_EQ(started.rfind("station 1 started: ", 0), 0u) << started;
        acquisition = started.substr(std::min(started.size(), std::strlen("station 1 started: ")));
        for (int i = 0; i < 300 && FramesIn(acquisition / "img") < frames; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return run;
    }

    // Members are destroyed in reverse order, so the simulator is killed before dir is destroyed.
    nd::testing::TempDir dir{"acquire"};
    std::unique_ptr<Child> sim;
    std::string http;
};

class AcquireE2E : public ::testing::Test, public AcquireInstall {
protected:
    void SetUp() override {
        UseTimeScale(kFastTime);
        Prepare();
    }
};

} // namespace acquiretest
