#include "sim_test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace simtest {

namespace fs = std::filesystem;

double Gray::mean() const {
    double s = 0;
    for (auto p : pixels)
        s += p;
    return pixels.empty() ? 0 : s / static_cast<double>(pixels.size());
}

bool decodeGray(const std::vector<std::uint8_t>& jpeg, Gray& out) {
    tjhandle h = tjInitDecompress();
    int w = 0, hh = 0, sub = 0, cs = 0;
    bool ok = tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &hh,
                                  &sub, &cs) == 0;
    if (ok) {
        out.width = w;
        out.height = hh;
        out.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(hh), 0);
        ok = tjDecompress2(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                           out.pixels.data(), w, w, hh, TJPF_GRAY, TJFLAG_STOPONWARNING) == 0;
    }
    tjDestroy(h);
    return ok;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string readText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

ScratchDir::ScratchDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("nd_sim_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string simProgram() {
    return std::string(NEMADESK_APP_DIR) + "/ruvari8-sim";
}

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFd[1], 1);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        std::vector<std::string> all{simProgram()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    out_ = pipeFd[0];
}

SimProcess::~SimProcess() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGTERM);
        if (wait(3000) < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    if (out_ >= 0)
        ::close(out_);
}

std::string SimProcess::readLine(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return {};
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return {};
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return {};
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

int SimProcess::wait(int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        if (waited >= timeoutMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int runSim(const std::vector<std::string>& args, std::string& err) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], 2);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        std::vector<std::string> all{simProgram()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    err.clear();
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
        err.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace simtest
