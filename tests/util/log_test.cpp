#include "util/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "util/text_file.h"

namespace nd::util {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    auto text = ReadFile(p);
    return text ? *text : "<missing>";
}

LogSettings At(const fs::path& file) {
    LogSettings s;
    s.file = file;
    // A fixed clock makes the stamps predictable, also showing that single digits are padded to
    // two.
    s.now = [] { return LocalDateTime{2026, 12, 17, 3, 4, 5}; };
    return s;
}

TEST(LogSink, OneStampedLinePerEntryFromTheChosenLevelUp) {
    testing::TempDir dir("log");
    LogSink log(At(dir.path() / "nemadesk.log"));
    ASSERT_TRUE(log.write(LogLevel::Debug, "run", "left out"));
    ASSERT_TRUE(log.write(LogLevel::Info, "run", "station 1 started"));
    // CR and LF each become one blank, hence the two blanks expected below; a message cannot break
    // the one-line rule.
    ASSERT_TRUE(log.write(LogLevel::Error, "device", "no answer\r\nat COM3"));
    EXPECT_EQ(Read(dir.path() / "nemadesk.log"),
              "2026/12/17 03:04:05 INFO run: station 1 started\r\n"
              "2026/12/17 03:04:05 ERROR device: no answer  at COM3\r\n");
}

TEST(LogSink, AFullFileIsRotatedAndOnlyTheNewestAreKept) {
    testing::TempDir dir("log");
    auto settings = At(dir.path() / "nemadesk.log");
    settings.rotateBytes = 100; // two lines of 41 bytes fit, a third does not
    settings.keep = 2;
    LogSink log(settings);
    // The file is moved aside before entries 3, 5 and 7, as a third line would make 123 bytes. The
    // last move drops entries 1 and 2, since only two old files are kept.
    for (int i = 1; i <= 7; ++i) {
        ASSERT_TRUE(log.write(LogLevel::Info, "batch", "entry " + std::to_string(i)));
    }
    const auto line = [](int i) {
        return "2026/12/17 03:04:05 INFO batch: entry " + std::to_string(i) + "\r\n";
    };
    EXPECT_EQ(Read(dir.path() / "nemadesk.log"), line(7));
    EXPECT_EQ(Read(dir.path() / "nemadesk.log.1"), line(5) + line(6));
    EXPECT_EQ(Read(dir.path() / "nemadesk.log.2"), line(3) + line(4));
    EXPECT_FALSE(fs::exists(dir.path() / "nemadesk.log.3"));
}

// Two writers of one log, as nemadesk and nemacli acquire in one installation folder,
// each with a sink (and a file handle) of its own and no lock in common but the lock
// file. Both find the file full at once again and again; each rotation must happen
// once, so no line is pushed out while fewer files than kept exist. On Windows a file
// that another writer holds open cannot be renamed: no line may be lost to that either.
TEST(LogSink, WritersOfOneLogRotateItOnceBetweenThem) {
    testing::TempDir dir("log");
    auto settings = At(dir.path() / "nemadesk.log");
    settings.rotateBytes = 600;
    settings.keep = 400; // enough that no line has to go
    constexpr int kWriters = 4;
    constexpr int kLines = 400;
    std::vector<std::unique_ptr<LogSink>> sinks;
    for (int w = 0; w < kWriters; ++w) {
        sinks.push_back(std::make_unique<LogSink>(settings));
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                (void)sinks[w]->write(LogLevel::Info, "w" + std::to_string(w), std::to_string(i));
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    std::set<std::string> lines;
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("nemadesk.log", 0) != 0 ||
            e.path().extension() == ".lock") {
            continue;
        }
        ++files;
        std::istringstream in(Read(e.path()));
        for (std::string line; std::getline(in, line);) {
            lines.insert(line.substr(line.find(" INFO ") + 6));
        }
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines)) << files << " files";
    // The rotated files are numbered without a gap.
    for (int n = 1; n < files; ++n) {
        EXPECT_TRUE(fs::exists(dir.path() / ("nemadesk.log." + std::to_string(n)))) << n;
    }
}

TEST(LogSink, AFailedWriteIsReturnedNamingTheFile) {
    testing::TempDir dir("log");
    // The parent folder does not exist and the sink does not create it, which forces the failure.
    LogSink log(At(dir.path() / "missing" / "nemadesk.log"));
    auto written = log.write(LogLevel::Error, "run", "x");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("nemadesk.log"), std::string::npos) << written.error();
}

TEST(ProgramLog, GoesNowhereUntilOpenedThenToTheInstallationFolder) {
    testing::TempDir dir("log");
    // Logging without an open log is harmless, but the entry is dropped, not held back for later.
    Log(LogLevel::Error, "run", "before");
    OpenProgramLog(dir.str());
    Log(LogLevel::Debug, "run", "too fine");
    Log(LogLevel::Warning, "run", "after");
    CloseProgramLog();
    Log(LogLevel::Error, "run", "closed");
    const std::string text = Read(dir.path() / kLogFileName);
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_EQ(text.find("too fine"), std::string::npos);
    EXPECT_EQ(text.find("closed"), std::string::npos);
    EXPECT_NE(text.find(" WARNING run: after\r\n"), std::string::npos) << text;
}

} // namespace
} // namespace nd::util
