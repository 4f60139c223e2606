// Replacing, copying over and removing files, including while another program holds the
// target open: on Windows that blocks a rename or delete for as long as it lasts.
#include "util/file_ops.h"
#include "util/paths.h"
#include "util/pending_file.h"
#include "util/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nd::util {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the test and ending in a non-ASCII letter written as
// UTF-8 bytes, so every path in these tests also goes through the name conversion.
class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               PathFromUtf8(
                   "nd_file_ops_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "_Jos\xC3\xA9");
        // Leftovers of an interrupted run would spoil the counts from entries(), so the folder is
        // emptied first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(dir_, ec);
    }
    fs::path file(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / PathFromUtf8(name);
        // The unnamed stream is closed at the end of this statement, so the helper itself does not
        // hold the file open when a test replaces it.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // An unreadable file gives "?", which no test writes as content, so a comparison fails instead
    // of ending the program.
    static std::string read(const fs::path& p) { return ReadFile(p).ok() ? *ReadFile(p) : "?"; }
    // Names in the folder, to see that no temporary file was left behind.
    size_t entries() const {
        // The empty braces make a default directory iterator, which is the end of the listing.
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    fs::path dir_;
};

// Another program reading the file, opened the way most programs do: others may read
// and write it, but not rename or delete it.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& p) {
#ifdef _WIN32
        // FILE_SHARE_DELETE is left out of the share flags; that is what makes Windows refuse a
        // rename or delete while the handle is open.
        handle_ = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
#else
        stream_ = std::make_unique<std::ifstream>(p);
        EXPECT_TRUE(stream_->is_open());
#endif
    }
    ~HeldOpen() {
        release();
    }
    void release() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
            // Resetting the handle lets a test release early: the destructor calls release() again
            // and must not close the handle twice.
            handle_ = INVALID_HANDLE_VALUE;
        }
#else
        stream_.reset();
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    std::unique_ptr<std::ifstream> stream_;
#endif
};

#ifdef _WIN32
// Expected results depend on this: a file held open blocks replacing on Windows, while elsewhere
// the first attempt succeeds.
constexpr bool kOpenFilesBlock = true;
#else
constexpr bool kOpenFilesBlock = false;
#endif

TEST_F(FileOpsTest, CopyFileOverReplacesAnExistingTargetEveryTime) {
    const auto source = file("worm_trails.csv", "first");
    const auto target = dir_ / "worm_trails.bak";
    // The first round creates the target, the next two replace it.
    for (const std::string content : {"first", "second", "third"}) {
        std::ofstream(source, std::ios::binary | std::ios::trunc) << content;
        ASSERT_TRUE(CopyFileOver(source, target).ok()) << content;
        EXPECT_EQ(read(target), content);
    }
    EXPECT_EQ(entries(), 2u) << "a temporary copy was left behind";

    const auto missing = CopyFileOver(dir_ / "gone.csv", target);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("gone.csv"), std::string::npos) << missing.error();
    EXPECT_EQ(read(target), "third") << "a failed copy must leave the old target";
    EXPECT_EQ(entries(), 2u);
}

TEST_F(FileOpsTest, ReplaceFilePutsTheNewFileInPlaceAndConsumesIt) {
    const auto target = file("report.csv", "old");
    const auto fresh = file("report.csv.part", "new");
    ASSERT_TRUE(ReplaceFile(fresh, target).ok());
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(fresh));
    // Onto a name that does not exist yet.
    ASSERT_TRUE(ReplaceFile(file("x.part", "x"), dir_ / "x.csv").ok());
    EXPECT_EQ(read(dir_ / "x.csv"), "x");
}

TEST_F(FileOpsTest, ReplaceFileWaitsForAReaderThatLetsGo) {
    const auto target = file("preview.pgm", "old");
    HeldOpen reader(target);
    int pauses = 0;
    RetryPolicy retry;
    // The pause hook stands in for the waiting and lets the reader go at a known point. On
    // Windows, attempts one and two fail, the second pause releases the file and attempt three
    // succeeds, so the default policy must allow at least three attempts.
    retry.pause = [&](int ms) {
        EXPECT_GT(ms, 0);
        if (++pauses == 2) {
            reader.release();
        }
    };
    const auto status = ReplaceFile(file("preview.pgm.part", "new"), target, retry);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(pauses, kOpenFilesBlock ? 2 : 0);
}

TEST_F(FileOpsTest, ATargetHeldOpenTooLongIsNamedAndKeptUntouched) {
    const auto target = file("training.dat", "old");
    const auto fresh = file("training.dat.part", "new");
    HeldOpen reader(target);
    int pauses = 0;
    RetryPolicy retry;
    retry.attempts = 4;
    retry.pause = [&](int) { ++pauses; };
    // Both calls run before the platform check. Where open files do not block, the replacement
    // must come first, because the removal then takes away the target it has just put in place.
    const auto replaced = ReplaceFile(fresh, target, retry);
    const auto removed = RemoveFile(target, retry);
    if (!kOpenFilesBlock) {
        // POSIX systems replace and remove files whoever reads them.
        EXPECT_TRUE(replaced.ok());
        EXPECT_TRUE(removed.ok());
        return;
    }
    ASSERT_FALSE(replaced.ok());
    // Pauses fall between attempts, not after the last one: four attempts make three pauses, and
    // the two calls together make six.
    EXPECT_EQ(pauses, 2 * (retry.attempts - 1));
    // Both failures must name the target in UTF-8 and give the reason, so that a user can tell
    // which file to close.
    for (const auto& error : {replaced.error(), removed.error()}) {
        EXPECT_NE(error.find(PathToUtf8(target)), std::string::npos) << error;
        EXPECT_NE(error.find("open in another program"), std::string::npos) << error;
    }
    reader.release();
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(read(fresh), "new") << "the new file stays for the caller to retry or remove";
}

TEST_F(FileOpsTest, RemoveFileTakesAMissingFileAsDone) {
    // The wanted state is already reached, so a caller need not check for the file before removing
    // it.
    EXPECT_TRUE(RemoveFile(dir_ / "never.csv").ok());
    const auto f = file("particle_trails.csv", "x");
    EXPECT_TRUE(RemoveFile(f).ok());
    EXPECT_FALSE(fs::exists(f));
}

// The writers that publish whole files go through ReplaceFile: they replace an earlier
// file and leave no temporary file behind, in a folder with a non-ASCII name.
TEST_F(FileOpsTest, PublishingWritersReplaceEarlierFiles) {
    const auto target = dir_ / PathFromUtf8("r\xC3\xA9sultat.csv");
    for (const std::string content : {"one", "two"}) {
        ASSERT_TRUE(WriteFileAtomic(target, content).ok());
        EXPECT_EQ(read(target), content);
    }
    // The first round here replaces the file left by the other writer, so both ways of publishing
    // are tried on an existing target.
    for (const std::string content : {"three", "four"}) {
        PendingFile pending(target);
        ASSERT_TRUE(pending.opened());
        pending.append(content);
        // The content is checked only after commit(), the step that reports whether publishing
        // worked.
        ASSERT_TRUE(pending.commit().ok());
        EXPECT_EQ(read(target), content);
    }
    // Four publications to one name must leave just that name in the folder.
    EXPECT_EQ(entries(), 1u);
}

} // namespace
} // namespace nd::util
