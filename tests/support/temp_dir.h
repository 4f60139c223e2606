#pragma once
// A fresh folder per test under the system's temporary folder, removed afterwards. Its
// name is unique across processes, so builds and test programs running at once never
// share one.
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nd::testing {

inline int ProcessId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

class TempDir {
public:
    // `base` is the folder to make it in; empty: the system's temporary folder.
    explicit TempDir(const std::string& tag = "t", std::filesystem::path base = {}) {
        static std::atomic<int> counter{0};
        if (base.empty()) {
            base = std::filesystem::temp_directory_path();
        }
        // The process id keeps programs running at once apart, the counter the folders of
        // one program; a leftover of an ended process with the same id is cleared first.
        // The name stays short: some checks under test limit the length of a path.
        path_ = base /
                ("nd_" + tag + "_" + std::to_string(ProcessId()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

// A folder for the installation folders of tests, whose path the launcher must find
// short: on Windows the temporary folder alone (C:\users\<name>\AppData\Local\Temp)
// comes near the 40 characters the launcher warns about, so there it is the system
// drive's root.
inline std::filesystem::path ShortBase() {
#ifdef _WIN32
    const char* drive = std::getenv("SystemDrive");
    return std::filesystem::path(std::string(drive != nullptr ? drive : "C:") + "\\");
#else
    return std::filesystem::temp_directory_path();
#endif
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace nd::testing
