// Writing onto a full filesystem: every writer reports the error naming the file, leaves
// the earlier file as it was and leaves no temporary file behind.
//
// The filesystem is a small tmpfs of the test's own where the machine lets it mount one
// (root); elsewhere a file-size limit of 0 makes every write fail the same way.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>

#include "analysis/tracking_report.h"
#include "store/run_files.h"
#include "store/setup_file.h"
#include "store/stations.h"
#include "tests/support/temp_dir.h"
#include "tracking/retrack.h"
#include "training/detection_params.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    auto text = util::ReadFile(p);
    return text ? *text : std::string("<missing>");
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

class DiskFull : public ::testing::Test {
protected:
    void SetUp() override {
        mounted_ = ::mount("tmpfs", root_.str().c_str(), "tmpfs", 0, "size=512k") == 0;
        acq_ = root_.path() / "proj" / "20260101_0900_a_[1]_Station1";
        fs::create_directories(acq_);
    }
    void TearDown() override {
        Free();
        if (mounted_)
            ::umount(root_.str().c_str());
    }

    // No byte more fits: the tmpfs is filled to the last block, or the file-size limit
    // drops to 0 (its signal ignored, so a write fails with an error instead).
    void Fill() {
        if (mounted_) {
            const std::string block(4096, 'x');
            std::FILE* f = std::fopen((root_.path() / "filler").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::setvbuf(f, nullptr, _IONBF, 0);
            while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
            }
            while (std::fwrite(block.data(), 1, 1, f) == 1) {
            }
            std::fclose(f);
        } else {
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit none = saved_;
            none.rlim_cur = 0;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
            limited_ = true;
        }
    }
    void Free() {
        std::error_code ec;
        fs::remove(root_.path() / "filler", ec);
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            limited_ = false;
        }
    }

    // Writes once with room, fills the disk, writes again: the second write must fail
    // with a message naming `file`, and the folder must hold what it held before.
    void Check(const std::string& file, const std::function<std::string()>& write,
               const std::function<std::string()>& writeAgain) {
        ASSERT_EQ(write(), "") << file << " with room to spare";
        const fs::path target = root_.path() / file;
        const std::string before = ReadAll(target);
        ASSERT_NE(before, "<missing>") << file;
        const auto namesBefore = Names(acq_.parent_path());
        Fill();
        const std::string error = writeAgain();
        Free();
        // The message names the file that could not be written: the target or one of
        // the acquisition's files written with it.
        EXPECT_NE(error.find(acq_.filename().string()), std::string::npos)
            << file << ": the error names the file: \"" << error << "\"";
        EXPECT_EQ(ReadAll(target), before) << file << " is left as it was";
        EXPECT_EQ(Names(acq_.parent_path()), namesBefore) << file << ": nothing left behind";
    }

    static std::string Error(const util::Status& s) { return s ? "" : s.error(); }

    TempDir root_{"full"};
    fs::path acq_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
};

TEST_F(DiskFull, SettingsFilesKeepTheirEarlierContent) {
    const std::string dir = acq_.string();
    const std::string rel = "proj/" + acq_.filename().string() + "/";
    Check(
        rel + "config.dat",
        [&] {
            return Error(store::WriteConfig(dir, {"first", "[ - - ]", 5, ";"}));
        },
        [&] {
            return Error(store::WriteConfig(dir, {"second", "[ - - ]", 7, ","}));
        });
    Check(
        rel + "stations.dat",
        [&] {
            store::StationList list;
            for (int n = 1; n <= 8; ++n)
                list[static_cast<std::size_t>(n - 1)] = store::DefaultStationEntry(n);
            return Error(store::SaveStations(dir, list));
        },
        [&] {
            store::StationList list;
            list.fill("[1] <disabled>");
            return Error(store::SaveStations(dir, list));
        });
    Check(
        rel + "setup.dat",
        [&] {
            return Error(store::SaveSetup(dir, {false, true, true, "20"}));
        },
        [&] {
            return Error(store::SaveSetup(dir, {true, false, true, ""}));
        });
    Check(
        rel + "training.dat",
        [&] {
            return Error(training::SaveDetectionParamsTo(dir, training::DefaultDetectionParams()));
        },
        [&] {
            auto params = training::DefaultDetectionParams();
            params[training::mm] = "42.25";
            return Error(training::SaveDetectionParamsTo(dir, params));
        });
}

TEST_F(DiskFull, TrackFileAndReportKeepTheirEarlierContent) {
    const fs::path corpus = fs::path(NEMADESK_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
    fs::copy_file(corpus / "worms_bin" / "seed_v2", acq_ / "xy_worms.bin");
    const std::string rel = "proj/" + acq_.filename().string();

    // The reprocessing tracker rebuilds the whole track file.
    auto retrack = [&] {
        auto r = tracking::RetrackAcquisition(acq_.string(), tracking::FrameUsability{}, {});
        return r ? std::string() : r.error();
    };
    Check(rel + "/worm_trails.csv", retrack, retrack);

    // The live tracker appends one frame's rows at a time.
    Check(
        rel + "/worm_trails.csv",
        [&] {
            return Error(
                util::AppendBlock(acq_ / "worm_trails.csv", "6;0;780;467;0;64;8;18;26403\r\n"));
        },
        [&] {
            return Error(
                util::AppendBlock(acq_ / "worm_trails.csv", std::string(20000, '7') + "\r\n"));
        });

    // The report beside the acquisition folder.
    analysis::AnalysisSettings s;
    s.AcquisitionPath = acq_.string();
    s.ProgramPath = root_.str();
    s.BinMinutes = 1;
    s.PxPerMmX = s.PxPerMmY = 22;
    s.ReportName = "_report";
    auto report = [&] {
        auto outcome = analysis::WriteTrackingReport(s, util::LocalDateTime{});
        return outcome.ok() ? std::string() : outcome.error();
    };
    Check(rel + "_report.csv", report, report);
}

} // namespace
} // namespace nd::testing
