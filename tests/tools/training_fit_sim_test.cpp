// The training-fit warning on the simulated instrument: each built-in plate reprocessed
// with a training clicked on its own animals (at their true positions) gives none; a
// plate of larger animals reprocessed with a training made on another plate's animals is
// cut into pieces, and nemacli reprocess says so. The reports are the same either way.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "tests/support/run_program.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 60;

// Plate 2 replaced by animals twice the usual length.
constexpr char kLargeAnimals[] = "[station 2]\nworms = 20\nlength_mm = 2.0\nspeed_mm_s = 0.15\n";

class TrainingFitOnSimulatedPlates : public ::testing::Test {
protected:
    // Records `station` into a folder named after it; returns the folder.
    fs::path record(int station, unsigned seed) {
        const fs::path acq = dir.path() / ("s" + std::to_string(station));
        const fs::path plates = dir.path() / "plates.ini";
        if (!fs::exists(plates))
            std::ofstream(plates) << kLargeAnimals;
        auto rec = RunApp("ruvari8-sim",
                          {"record", "--out", acq.string(), "--frames", std::to_string(kFrames),
                           "--station", std::to_string(station), "--seed", std::to_string(seed),
                           "--plates", plates.string(), "--truth", (acq / "truth.csv").string()});
        EXPECT_EQ(rec.status, 0) << rec.err;
        return acq;
    }

    // The training of `acq` clicked at eight animals of frame 0, as nemacli train does it.
    std::string trainingOf(const fs::path& acq) {
        std::vector<std::string> args{"train", (acq / "img" / "c1_1_1_1f0.jpg").string()};
        auto lines = util::ReadLines(acq / "truth.csv");
        EXPECT_TRUE(lines.ok());
        for (size_t i = 1; lines.ok() && i < lines->size() && args.size() < 18; ++i) {
            int frame = -1, station = 0, animal = 0;
            double x = 0, y = 0;
            if (std::sscanf((*lines)[i].c_str(), "%d,%d,%d,%lf,%lf", &frame, &station, &animal, &x,
                            &y) == 5 &&
                frame == 0) {
                args.push_back("--at");
                args.push_back(std::to_string(static_cast<int>(x)) + "," +
                               std::to_string(static_cast<int>(y)));
            }
        }
        const fs::path into = dir.path() / ("t_" + acq.filename().string());
        fs::create_directories(into);
        args.push_back("--into");
        args.push_back(into.string());
        auto train = RunApp("nemacli", args);
        EXPECT_EQ(train.status, 0) << train.err;
        return ReadAll(into / "training.dat");
    }

    // stderr of nemacli reprocess of a copy of `acq` with `training`.
    std::string reprocess(const fs::path& acq, const std::string& training,
                          const std::string& name) {
        const fs::path copy = dir.path() / name;
        fs::create_directories(copy);
        fs::copy(acq / "img", copy / "img", fs::copy_options::recursive);
        std::ofstream(copy / "training.dat", std::ios::binary) << training;
        auto run = RunApp("nemacli", {"reprocess", "--jobs", "1", copy.string()});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return run.err;
    }

    TempDir dir{"fit"};
};

TEST_F(TrainingFitOnSimulatedPlates, OwnTrainingsFitAndOtherAnimalsTrainingsWarn) {
    std::map<int, std::string> trainings;
    for (const auto& [station, seed] :
         std::vector<std::pair<int, unsigned>>{{1, 11}, {3, 12}, {4, 13}, {7, 14}, {8, 15}}) {
        const fs::path acq = record(station, seed);
        trainings[station] = trainingOf(acq);
        const std::string err = reprocess(acq, trainings[station], "own" + std::to_string(station));
        EXPECT_EQ(err.find("warning"), std::string::npos) << "station " << station << ": " << err;
    }
    const fs::path large = record(2, 22);
    EXPECT_EQ(reprocess(large, trainingOf(large), "own2").find("warning"), std::string::npos);
    // Trainings of the plates of usual-size animals (plate 8's large ones come close to
    // these and miss some of them rather than cutting them up).
    for (const int from : {1, 4, 7}) {
        const std::string err =
            reprocess(large, trainings[from], "large_with_" + std::to_string(from));
        EXPECT_NE(err.find("warning: "), std::string::npos) << "training of station " << from;
        EXPECT_NE(err.find("the animals are cut into pieces; make a training on this plate"),
                  std::string::npos)
            << err;
    }
}

} // namespace
} // namespace nd::testing
