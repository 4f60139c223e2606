/*
 * Checks how acquisitions, frames, projects, setup and stations are laid out on disk, by running
 * the store functions against throwaway folders. Most tests write files by hand or through a save
 * function, then compare what the store reads back or leaves behind. The exact bytes of saved
 * files, CR LF included, are part of what is checked. The frame tests share a fixture whose folder
 * is new for each test, so files from one cannot change the index found in another.
 */
#include "store/acquisition_store.h"
#include "store/setup_file.h"
#include "store/stations.h"
#include "tests/support/temp_dir.h"
#include "util/paths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nd::store {
namespace {

using nd::testing::TempDir;

TEST(AcquisitionName, ComposedFromDateBaseStationAndCycle) {
    // The seconds do not reach the name: 14:05:00 becomes 1405, so two starts within one minute
    // with the same base, station and cycle compose the same name.
    const util::LocalDateTime t{2025, 1, 31, 14, 5, 0};
    EXPECT_EQ(ComposeAcquisitionName("exp 1", "[3] Station3", 30, t),
              "20250131_1405_exp_1_[3]_Station3[30m]");
    // No cycle leaves the bracketed ending off, while a cycle of 0 below is still written as [0m].
    EXPECT_EQ(ComposeAcquisitionName("exp 1", "[1] Station1", std::nullopt, t),
              "20250131_1405_exp_1_[1]_Station1");
    // The base is filtered as it is joined: the dot goes and the slash becomes a dash, so "a.b/c"
    // turns into "ab-c".
    EXPECT_EQ(ComposeAcquisitionName("a.b/c", "[2] My plate", 0, t),
              "20250131_1405_ab-c_[2]_My_plate[0m]");
}

TEST(AcquisitionFolder, CreatesWhatIsMissingAndKeepsWhatExists) {
    TempDir install;
    auto acq = CreateAcquisitionFolder(install.str(), "proj", "20250131_1405_x", true);
    ASSERT_TRUE(acq) << acq.error();
    EXPECT_EQ(*acq, util::JoinPath(install.str(), "proj", "20250131_1405_x"));
    EXPECT_TRUE(install.exists("proj/20250131_1405_x/img"));
    EXPECT_TRUE(install.exists("proj/20250131_1405_x/micro"));
    install.write("proj/20250131_1405_x/img/keep.jpg", "x");
    // A second call for the same folder must succeed and leave earlier images in place.
    ASSERT_TRUE(CreateAcquisitionFolder(install.str(), "proj", "20250131_1405_x", false));
    EXPECT_TRUE(install.exists("proj/20250131_1405_x/img/keep.jpg"));

    // A file where the project folder should be: the start must not go on.
    install.write("blocked", "");
    // The error has to name the folder that stood in the way.
    auto blocked = CreateAcquisitionFolder(install.str(), "blocked", "a", false);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("blocked"), std::string::npos);
}

TEST(FrameNaming, PrefixAndTag) {
    EXPECT_EQ(DeviceTag("10.1.2.3"), "10_1_2_3");
    EXPECT_EQ(DeviceTag("127.0.0.1:8080"), "127_0_0_1_8080");
    // The prefix ends in "f", and the frame number and the file ending follow it directly, as in
    // c1_1_1_1f0.jpg.
    EXPECT_EQ(FramePrefix("A", "1.1.1.1"), util::JoinPath("A", "img", "c1_1_1_1f"));
}

class NextFrame : public ::testing::Test {
protected:
    void frames(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            dir.write(std::string("img/") + n, "");
        }
    }
    int next(int last, const char* kind = "jpg") {
        return NextFrameIndex(FramePrefix(dir.str(), "1.1.1.1"), last, kind);
    }
    TempDir dir;
};

TEST_F(NextFrame, SmallestIndexAboveTheLastOrZero) {
    frames({"c1_1_1_1f0.jpg", "c1_1_1_1f1.jpg", "c1_1_1_1f2.jpg", "c1_1_1_1f3.jpg",
            "c1_1_1_1f4.jpg", "c1_1_1_1f5.jpg"});
    // A result of 0 has two meanings: after 5 nothing higher exists, so the search gives 0, while
    // after -1 frame 0 is itself the next one.
    const struct {
        int last;
        int next;
    } cases[] = {{0, 1}, {5, 0}, {-1, 0}, {3, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(next(c.last), c.next) << "last " << c.last;
    }
    EXPECT_EQ(next(0, "pgm"), 0);
    EXPECT_EQ(next(0, "bmp"), 0);
}

TEST_F(NextFrame, GapsKindsAndOddNames) {
    frames({"c1_1_1_1f1.jpg", "c1_1_1_1f2.jpg", "c1_1_1_1f7.jpg", "c1_1_1_1f9.pgm",
            "c1_1_1_1fabc.jpg", "c1_1_1_1f10000.jpg", "c1_1_1_1f9998.jpg", "other1.jpg"});
    // Gaps are skipped: with 1, 2 and 7 present, the frame after 2 is 7. Only files of the asked
    // kind count, so the pgm search passes over 7 and finds 9.
    EXPECT_EQ(next(2), 7);
    EXPECT_EQ(next(2, "pgm"), 9);
    EXPECT_EQ(next(7), 9998); // 10000 is beyond the search
    // Frame 10000 exists but is not found, so the answer is 0, as when there is no later frame.
    EXPECT_EQ(next(9998), 0);
    // A missing folder gives 0, not an error.
    EXPECT_EQ(NextFrameIndex(FramePrefix(dir.str() + "/none", "1.1.1.1"), 0, "jpg"), 0);
}

TEST_F(NextFrame, PurgeRemovesOnlyGrayFrames) {
    frames({"c1_1_1_1f1.jpg", "c1_1_1_1f1.pgm", "c1_1_1_1f2.pgm", "preview.pgm"});
    // preview.pgm survives because it lacks the device's frame prefix, although its ending
    // matches.
    PurgeGrayFrames(dir.str(), "1.1.1.1");
    EXPECT_TRUE(dir.exists("img/c1_1_1_1f1.jpg"));
    EXPECT_FALSE(dir.exists("img/c1_1_1_1f1.pgm"));
    EXPECT_FALSE(dir.exists("img/c1_1_1_1f2.pgm"));
    EXPECT_TRUE(dir.exists("img/preview.pgm"));
}

TEST(Projects, ListsExtensionlessEntriesButNoDotNames) {
    TempDir install;
    std::filesystem::create_directories(install.path() / "beta");
    std::filesystem::create_directories(install.path() / "Alpha");
    std::filesystem::create_directories(install.path() / ".hidden");
    install.write("notes", "");      // an extensionless file shows as a project
    install.write("config.dat", ""); // files with an extension never do
    std::filesystem::create_directories(install.path() / "v1.2");
    install.write("platforms/qwindows.dll", ""); // a plugin folder of the program
    install.write("styles/Styles.DLL", "");
#ifndef _WIN32
    // Programs have no ".exe" on POSIX: executable files are not projects.
    install.write("linkport", "");
    std::filesystem::permissions(install.path() / "linkport", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
#endif
    // v1.2 is left out because ".2" counts as an extension, even on a folder. The folders holding
    // a plugin library are left out too, whether its ending is in small or capital letters.
    EXPECT_EQ(ListProjects(install.str()), (std::vector<std::string>{"Alpha", "beta", "notes"}));
    EXPECT_EQ(ProjectPath("I", "p"), util::JoinPath("I", "p"));
}

TEST(SetupFile, SavesAndLoadsModeAndChemotaxisLine) {
    TempDir dir;
    ASSERT_TRUE(SaveSetup(dir.str(), {false, true, true, "35"}));
    EXPECT_EQ(dir.read("setup.dat"), "track\r\nchemo0:35\r\n");
    auto info = LoadSetup(dir.str());
    EXPECT_FALSE(info.microbeam);
    EXPECT_EQ(info.chemoLine, "chemo0:35");

    // Chemotaxis on but another layout chosen: an empty line turns it off next time.
    ASSERT_TRUE(SaveSetup(dir.str(), {true, true, false, "35"}));
    EXPECT_EQ(dir.read("setup.dat"), "micro\r\n\r\n");

    // The mode word is matched with its case, so "Micro" does not select the microbeam. Lines may
    // end in LF or CR LF, and a missing second line reads as empty text.
    const struct {
        const char* content;
        bool micro;
        const char* chemo;
    } cases[] = {
        {"micro", true, ""},
        {"micro\r\n", true, ""},
        {"track\r\nx\r\n", false, "x"},
        {"Micro\r\nchemo0:9", false, "chemo0:9"},
        {"", false, ""},
        {"micro\nchemo0:1\n", true, "chemo0:1"},
    };
    for (const auto& c : cases) {
        dir.write("setup.dat", c.content);
        info = LoadSetup(dir.str());
        EXPECT_EQ(info.microbeam, c.micro) << c.content;
        EXPECT_EQ(info.chemoLine, c.chemo) << c.content;
    }
}

TEST(SetupFile, WithoutTheFileTheModeComesFromResmicro) {
    TempDir dir;
    auto info = LoadSetup(dir.str());
    EXPECT_FALSE(info.microbeam);
    // Without the file there is no chemotaxis value at all, unlike the empty text that an existing
    // but empty setup.dat gives.
    EXPECT_FALSE(info.chemoLine.has_value());
    dir.write("resmicro.txt", "1;2;\r\n");
    info = LoadSetup(dir.str());
    EXPECT_TRUE(info.microbeam);
    EXPECT_FALSE(info.chemoLine.has_value());
}

TEST(Stations, TenLinesFillSevenSlotsAndTheLastGoesToEight) {
    TempDir dir;
    std::string content;
    for (int i = 1; i <= 10; ++i) {
        content += "[" + std::to_string(i) + "] P" + std::to_string(i) + "\r\n";
    }
    dir.write("stations.dat", content);
    auto list = LoadStations(dir.str());
    EXPECT_EQ(list[0], "[1] P1");
    EXPECT_EQ(list[6], "[7] P7");
    EXPECT_EQ(list[7], "[10] P10");

    dir.write("stations.dat", "[1] A\r\n\r\n[3] <disabled>\r\n");
    // The blank second line and the lines after the third take default names built from the slot
    // number, while the disabled mark is kept as read.
    list = LoadStations(dir.str());
    EXPECT_EQ(list[1], "[2] Station2");
    EXPECT_TRUE(IsStationDisabled(list[2]));
    EXPECT_EQ(list[7], "[8] Station8");
    EXPECT_EQ(StationNamePart("[4] My plate"), "My plate");

    // Saving writes all eight slots, defaults included, so the blank line comes back as "[2]
    // Station2". The 19 characters compared are 5 for "[1] A", 2 for CR LF and 12 for the second
    // name.
    ASSERT_TRUE(SaveStations(dir.str(), list));
    const std::string saved = dir.read("stations.dat");
    EXPECT_EQ(saved.substr(0, 19), "[1] A\r\n[2] Station2");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 8);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\r'), 8);

    TempDir empty;
    EXPECT_EQ(LoadStations(empty.str())[4], "[5] Station5");
}

} // namespace
} // namespace nd::store
