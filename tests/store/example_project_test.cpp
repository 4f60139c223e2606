/*
 * Checks that the packaged example project reaches an installation folder whole, once, and without
 * touching what is already there. The copying tests use temporary folders for package and
 * installation, call CopyExampleProject and compare both the returned ExampleCopy value and the
 * files on disk. Having no package or finding the name taken is a successful result with its own
 * value; only a copy that could not be made is an error with a text. The hidden folder
 * .example.partial holds an unfinished copy and must be gone after a successful one.
 */
#include "store/acquisition_store.h"
#include "store/example_project.h"
#include "tests/support/temp_dir.h"
#include "util/paths.h"

#include <gtest/gtest.h>

#include <functional>

namespace nd::store {
namespace {

namespace fs = std::filesystem;
using nd::testing::TempDir;

// Relative to the acquisition folder, so the same name serves the package and, behind kAcq, the
// installed copy.
constexpr const char* kFrame = "img/c1_1_1_1f0.jpg";

// The packaged example as the packages lay it out: read-only, as in /usr/share.
void MakePackaged(const TempDir& packaged) {
    // A file two folders deep, one directly in the acquisition and one beside it: a copy that
    // skips a level or the top folder's own files shows up.
    packaged.write("20270104_1000_crawling_[1]_Station1/" + std::string(kFrame), "frame 0");
    packaged.write("20270104_1000_crawling_[1]_Station1/training.dat", "xs 335\r\n");
    packaged.write("20270104_1000_crawling_[1]_Station1report.csv", "Time;\r\n");
#ifndef _WIN32
    // Runs after the writes, since the files can't be rewritten afterwards. Folders keep their
    // write permission, so entries can still be added and removed.
    for (const auto& entry : fs::recursive_directory_iterator(packaged.path())) {
        if (entry.is_regular_file()) {
            fs::permissions(entry.path(),
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
    }
#endif
}

// The packaged folder's contents land under the project name example. The trailing slash lets file
// names be appended directly.
const std::string kAcq = "example/20270104_1000_crawling_[1]_Station1/";

TEST(ExampleProject, TheFirstStartCopiesItWholeAndLaterStartsNeverTouchIt) {
    TempDir packaged("pkg"), install("inst");
    MakePackaged(packaged);

    auto first = CopyExampleProject(packaged.str(), install.str());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, ExampleCopy::Copied);
    EXPECT_EQ(install.read(kAcq + kFrame), "frame 0");
    EXPECT_EQ(install.read(kAcq + "training.dat"), "xs 335\r\n");
    EXPECT_EQ(install.read("example/20270104_1000_crawling_[1]_Station1report.csv"), "Time;\r\n");
    // Exactly one project: neither the report file nor a working folder may be listed as another.
    EXPECT_EQ(ListProjects(install.str()), std::vector<std::string>{"example"});
    // The user's copy is theirs to change, though the package's files are read-only.
    const auto perms = fs::status(install / (kAcq + "training.dat")).permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);

    // The user retrains, reprocesses and adds an acquisition: the next start keeps all of
    // it, and so does one after the package brought a newer example.
    install.write(kAcq + "training.dat", "xs 300\r\n");
    install.write("example/mine/img/c1_1_1_1f0.jpg", "my frame");
    // A deleted file tells "left alone" from "missing files filled in": it must still be absent
    // after the later starts.
    fs::remove(install / (kAcq + kFrame));
    // The packaged file is read-only and has to become writable before its newer content can be
    // written.
    fs::permissions(packaged / "20270104_1000_crawling_[1]_Station1/training.dat",
                    fs::perms::owner_all);
    packaged.write("20270104_1000_crawling_[1]_Station1/training.dat", "newer\r\n");
    for (int start = 0; start < 2; ++start) {
        auto again = CopyExampleProject(packaged.str(), install.str());
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, ExampleCopy::AlreadyThere);
    }
    EXPECT_EQ(install.read(kAcq + "training.dat"), "xs 300\r\n");
    EXPECT_EQ(install.read("example/mine/img/c1_1_1_1f0.jpg"), "my frame");
    EXPECT_FALSE(install.exists(kAcq + kFrame));
}

TEST(ExampleProject, WhatStandsUnderTheNameIsLeftAsItIs) {
    TempDir packaged("pkg");
    MakePackaged(packaged);
    // A file, an empty folder and a link, each of the user's own, by the example's name.
    std::vector<std::function<void(const TempDir&)>> setups = {
        [](const TempDir& d) { d.write("example", "notes"); },
        [](const TempDir& d) { fs::create_directory(d / "example"); },
    };
#ifndef _WIN32
    // The target elsewhere is never created, so the link dangles. A check that follows links would
    // find nothing there and take the name as free.
    setups.push_back(
        [](const TempDir& d) { fs::create_directory_symlink(d / "elsewhere", d / "example"); });
#endif
    for (const auto& setup : setups) {
        TempDir install("inst");
        setup(install);
        // The type is read without following links, so a link replaced by a real folder counts as
        // a change.
        const auto before = fs::symlink_status(install / "example").type();
        auto copied = CopyExampleProject(packaged.str(), install.str());
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_EQ(*copied, ExampleCopy::AlreadyThere);
        EXPECT_EQ(fs::symlink_status(install / "example").type(), before);
        EXPECT_FALSE(install.exists(kAcq + kFrame));
        EXPECT_FALSE(install.exists(".example.partial"));
    }
}

TEST(ExampleProject, WithoutAPackagedExampleNothingIsMade) {
    TempDir install("inst");
    // The package path lies inside the empty installation folder, so the check below also shows
    // that the missing folder was not created.
    auto copied = CopyExampleProject((install / "no such folder").string(), install.str());
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, ExampleCopy::NotPackaged);
    EXPECT_TRUE(fs::is_empty(install.path()));
}

TEST(ExampleProject, ACopyCutShortIsNeverShownAndIsStartedAfresh) {
    TempDir packaged("pkg"), install("inst");
    MakePackaged(packaged);
    // What a copy interrupted by a power cut leaves: half a project under the hidden name.
    install.write(".example.partial/20270104_1000_crawling_[1]_Station1/img/half.jpg", "ha");
    EXPECT_TRUE(ListProjects(install.str()).empty());

    auto copied = CopyExampleProject(packaged.str(), install.str());
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, ExampleCopy::Copied);
    EXPECT_FALSE(install.exists(".example.partial"));
    // The half-written file must not turn up in the finished project, which it would if the copy
    // continued in the old partial folder.
    EXPECT_FALSE(install.exists(kAcq + "img/half.jpg"));
    EXPECT_EQ(install.read(kAcq + kFrame), "frame 0");
}

TEST(ExampleProject, AnInstallationFolderThatCannotTakeItIsNamed) {
    TempDir packaged("pkg"), parent("inst");
    MakePackaged(packaged);
    // A file where the installation folder should be: nothing can be made in it.
    const std::string install = parent.write("install", "a file").string();
    auto copied = CopyExampleProject(packaged.str(), install);
    ASSERT_FALSE(copied);
    EXPECT_NE(copied.error().find("example project was not copied"), std::string::npos)
        << copied.error();
    EXPECT_NE(copied.error().find(install), std::string::npos) << copied.error();
}

TEST(ExampleProject, ThePackagedCopyLiesWhereEachPackagePutsIt) {
#ifdef _WIN32
    EXPECT_EQ(PackagedExampleFolder("C:\\nemadesk"), "C:\\nemadesk\\example.packaged");
#else
    // The result doesn't contain the installation folder passed in, unlike on Windows, where the
    // packaged copy lies inside it.
    EXPECT_EQ(PackagedExampleFolder("/opt/nemadesk"), "/usr/share/nemadesk/example");
#endif
}

} // namespace
} // namespace nd::store
