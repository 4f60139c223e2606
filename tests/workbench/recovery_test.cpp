// What a power cut leaves half-written in an acquisition folder, cut back to whole
// records with the removed bytes kept; and the run marks that tell a cut-off run.
#include "workbench/core/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "store/run_marks.h"
#include "tests/support/temp_dir.h"
#include "tracking/detection_format.h"
#include "util/text_file.h"

namespace nd::workbench {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    auto text = util::ReadFile(p);
    return text ? *text : std::string("<missing>");
}

std::string Picture(int n) {
    return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(static_cast<size_t>(50 + n), 'p') +
           std::string("\xFF\xD9", 2);
}

struct Recording {
    std::string worms, trails;
};

// Three frames with their detection blocks and track lines.
Recording WriteRecording(const fs::path& acq) {
    fs::create_directories(acq / "img");
    Recording r;
    r.trails = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    for (int f = 0; f < 3; ++f) {
        util::WriteFileAtomic(acq / "img" / ("c1_1_1_1f" + std::to_string(f) + ".jpg"), Picture(f))
            .ok();
        std::vector<tracking::DetectionRecord> blobs;
        for (int k = 0; k < 2 + f; ++k) {
            blobs.push_back({k + 1, 100 + 40 * k + f, 200 + f, 30, 6, 4, 3, 90});
        }
        r.worms += tracking::EncodeWormsBlock(static_cast<std::uint32_t>(f), blobs, f == 0);
        r.trails += std::to_string(f + 1) + ";0;" + std::to_string(400 + f) + ";600;0;30;6;4;2\r\n";
    }
    util::WriteFileAtomic(acq / "xy_worms.bin", r.worms).ok();
    util::WriteFileAtomic(acq / "worm_trails.csv", r.trails).ok();
    return r;
}

// Each of the three files cut at random bytes, as a power cut leaves them: what stays is
// its whole records, what goes is kept byte for byte in cut_off/.
TEST(Recovery, EachHalfWrittenFileIsCutBackToItsWholeRecords) {
    std::mt19937 random(20270105);
    for (int round = 0; round < 30; ++round) {
        testing::TempDir dir("recover");
        const fs::path acq = dir / "acq";
        const Recording whole = WriteRecording(acq);
        const int which = round % 3;
        const fs::path file = which == 0   ? acq / "img" / "c1_1_1_1f2.jpg"
                              : which == 1 ? acq / "xy_worms.bin"
                                           : acq / "worm_trails.csv";
        const std::string full = Read(file);
        const size_t at = std::uniform_int_distribution<size_t>(1, full.size() - 1)(random);
        SCOPED_TRACE(file.filename().string() + " cut at byte " + std::to_string(at));
        util::WriteFileAtomic(file, full.substr(0, at)).ok();

        const auto before = ReadRunProgress(acq.string());
        EXPECT_EQ(before.framesRecorded, 3);
        auto cuts = CutBackHalfWrittenFiles(acq.string());
        ASSERT_TRUE(cuts) << cuts.error();
        ASSERT_LE(cuts->size(), 1u);
        if (cuts->empty()) {
            // Cut between two records: the file is whole as it stands.
            const std::string kept = Read(file);
            EXPECT_NE(which, 0);
            EXPECT_TRUE(which == 1 ? tracking::ParseWormsFile(kept, "xy_worms.bin").ok()
                                   : kept.back() == '\n');
            continue;
        }
        EXPECT_EQ(cuts->front().file, file.string());

        if (which == 0) {
            // The cut frame leaves img/ whole; the others stay.
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(Read(acq / "cut_off" / "img" / file.filename()), full.substr(0, at));
            EXPECT_EQ(ReadRunProgress(acq.string()).framesRecorded, 2);
        } else {
            const std::string kept = Read(file);
            EXPECT_EQ(kept + Read(acq / "cut_off" / (file.filename().string() + ".removed")),
                      full.substr(0, at));
            EXPECT_EQ(cuts->front().kept, kept.size());
            if (which == 1) {
                // Whole blocks only, and as many as the readers found before.
                auto parsed = tracking::ParseWormsFile(kept, "xy_worms.bin");
                EXPECT_TRUE(kept.empty() || parsed.ok()) << parsed.error();
                EXPECT_EQ(ReadRunProgress(acq.string()).framesProcessed, before.framesProcessed);
                EXPECT_EQ(whole.worms.rfind(kept, 0), 0u);
            } else {
                EXPECT_TRUE(kept.empty() || kept.back() == '\n');
                EXPECT_EQ(whole.trails.rfind(kept, 0), 0u);
            }
        }
        // Cut back once, nothing is left to cut.
        auto again = CutBackHalfWrittenFiles(acq.string());
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->empty());
    }
}

// A folder marked running is cut off only once the program that marked it has gone; the
// other marks never are.
TEST(RunMarks, RunningByAProgramThatHasGoneIsCutOff) {
    testing::TempDir dir("marks");
    const fs::path project = dir / "proj";
    for (const char* name : {"live", "gone", "ended", "stopped", "old"}) {
        fs::create_directories(project / name);
    }
    ASSERT_TRUE(store::MarkAcquisition((project / "live").string(), store::RunMark::Running));
    ASSERT_TRUE(store::MarkAcquisition((project / "ended").string(), store::RunMark::Ended));
    ASSERT_TRUE(store::MarkAcquisition((project / "stopped").string(), store::RunMark::Stopped));
    EXPECT_TRUE(store::ProgramRuns(store::ThisProgramToken()));
    const std::string token = store::ThisProgramToken();
    // The same process number started at another time is another program.
    const std::string later = token.substr(0, token.rfind(' ')) + " 1";
    EXPECT_FALSE(store::ProgramRuns(later));
    EXPECT_FALSE(store::ProgramRuns("999999999 x 1"));
    EXPECT_FALSE(store::ProgramRuns(""));
    // "gone" was marked by a program that has ended since.
    util::WriteFileAtomic(project / "gone" / store::kRunStateFile,
                          "running\r\nowner " + later + "\r\n")
        .ok();

    EXPECT_FALSE(store::IsCutOff((project / "live").string()));
    EXPECT_TRUE(store::IsCutOff((project / "gone").string()));
    EXPECT_EQ(store::FindCutOffAcquisitions(dir.str()),
              std::vector<std::string>{(project / "gone").string()});
    const auto state = store::ReadRunState((project / "stopped").string());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mark, store::RunMark::Stopped);
    EXPECT_FALSE(store::ReadRunState((project / "old").string()));
}

} // namespace
} // namespace nd::workbench
