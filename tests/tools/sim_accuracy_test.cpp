// End to end on the simulated instrument: ruvari8-sim records a plate, the training is
// computed from eight worms of the first frame at their true positions, and picdec and
// blobscan process every frame with the pipeline's command lines. The detections are
// matched to the simulator's ground truth (centroid within 5 px).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "imaging/jpeg_decode.h"
#include "tests/support/run_program.h"
#include "training/measure/sample_measure.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

struct TruthPoint {
    double x, y;
    bool moving;
    int animal;
};

std::map<int, std::vector<TruthPoint>> ReadTruth(const std::filesystem::path& file) {
    std::map<int, std::vector<TruthPoint>> out;
    auto lines = util::ReadLines(file);
    if (!lines) {
        return out;
    }
    for (size_t i = 1; i < lines->size(); ++i) {
        int frame = 0, station = 0, animal = 0, moving = 0;
        double x = 0, y = 0, speed = 0;
        if (std::sscanf((*lines)[i].c_str(), "%d,%d,%d,%lf,%lf,%d,%lf", &frame, &station, &animal,
                        &x, &y, &moving, &speed) == 7) {
            out[frame].push_back({x, y, moving != 0, animal});
        }
    }
    return out;
}

struct Found {
    int x, y;
};

// The version-2 blocks of xy_worms.bin, by frame.
std::map<int, std::vector<Found>> ReadWorms(const std::filesystem::path& file) {
    std::map<int, std::vector<Found>> out;
    const std::string d = ReadAll(file);
    const auto b = [&](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(d[i]));
    };
    size_t p = 0;
    while (p + 6 <= d.size()) {
        const int frame = static_cast<int>((p == 0 ? 0 : b(p) * 65536) + b(p + 1) * 256 + b(p + 2));
        const size_t count = b(p + 3);
        if (p + 12 + 14 * count > d.size()) {
            break;
        }
        auto& list = out[frame];
        for (size_t r = 0; r < count; ++r) {
            const size_t o = p + 6 + 14 * r;
            list.push_back({static_cast<int>(b(o + 1) * 256 + b(o + 2)),
                            static_cast<int>(b(o + 3) * 256 + b(o + 4))});
        }
        p += 12 + 14 * count;
    }
    return out;
}

// The option text the pipeline builds from training.dat: "-key" + value, no blanks.
std::vector<std::string> TrainedOptions(const std::filesystem::path& frame0,
                                        const std::vector<TruthPoint>& truth) {
    auto data = util::ReadFile(frame0);
    auto img = imaging::DecodeJpegGray(*data);
    const training::GrayView view{img->pixels.data(), img->width, img->height};
    std::vector<training::SampleMeasure> samples;
    for (size_t i = 0; i < 8 && i < truth.size(); ++i) {
        samples.push_back(training::MeasureSample(
            view, std::round(truth[i].x), std::round(truth[i].y), training::SampleSide(35)));
    }
    auto ranges = training::AggregateSamples(samples);
    EXPECT_TRUE(ranges.ok());
    const auto t = training::FormatTrainedRanges(*ranges);
    const auto strip = [](std::string s) {
        std::erase(s, ' ');
        return s;
    };
    return {"-xs335",
            "-xe1170",
            "-ys215",
            "-ye1035",
            "-bs35",
            "-pl" + strip(t.pl),
            "-ph" + strip(t.ph),
            "-pt20",
            "-tl" + t.tl,
            "-th" + t.th,
            "-tt20",
            "-ll" + strip(t.ll),
            "-lh" + strip(t.lh),
            "-lt20",
            "-al" + strip(t.al),
            "-at50",
            "-mt" + strip(t.mt),
            "-mm35"};
}

// The detections of every frame matched to the truth, nearest first within 5 px.
struct Score {
    int truth = 0, found = 0, detections = 0, stillTruth = 0, stillFound = 0;
    std::string missingFrame; // "no block for frame N" when the detector skipped one
    double f1() const { return truth + detections ? 2.0 * found / (truth + detections) : 1; }
};

Score Match(const std::map<int, std::vector<TruthPoint>>& truth,
            const std::map<int, std::vector<Found>>& worms) {
    Score s;
    for (const auto& [frame, points] : truth) {
        const auto it = worms.find(frame);
        if (it == worms.end()) {
            s.missingFrame = "no block for frame " + std::to_string(frame);
            return s;
        }
        std::vector<bool> used(it->second.size(), false);
        s.detections += static_cast<int>(it->second.size());
        for (const auto& t : points) {
            ++s.truth;
            s.stillTruth += t.moving ? 0 : 1;
            int best = -1;
            double bestD = 5.0;
            for (size_t i = 0; i < it->second.size(); ++i) {
                const double d = std::hypot(it->second[i].x - t.x, it->second[i].y - t.y);
                if (!used[i] && d <= bestD) {
                    bestD = d;
                    best = static_cast<int>(i);
                }
            }
            if (best >= 0) {
                used[static_cast<size_t>(best)] = true;
                ++s.found;
                s.stillFound += t.moving ? 0 : 1;
            }
        }
    }
    return s;
}

// The options of a training file as the pipeline passes them: "-" + key + value, no blanks.
std::vector<std::string> OptionsOf(const std::filesystem::path& trainingFile) {
    std::vector<std::string> out;
    auto lines = util::ReadLines(trainingFile);
    for (size_t i = 0; lines && i < lines->size(); ++i) {
        std::string line = (*lines)[i];
        std::erase(line, ' ');
        out.push_back("-" + line);
    }
    return out;
}

struct StationCase {
    int station;
    unsigned seed;
    bool wormsTouch;
};

struct TrailPoint {
    int id;
    double x, y;
};

// The rows of worm_trails.csv with the animal seen (LOST_COUNT 0), by frame.
std::map<int, std::vector<TrailPoint>> ReadTrails(const std::filesystem::path& file) {
    std::map<int, std::vector<TrailPoint>> out;
    auto lines = util::ReadLines(file);
    if (!lines) {
        return out;
    }
    for (size_t i = 1; i < lines->size(); ++i) {
        int frame = 0, id = 0, x = 0, y = 0, lost = 0;
        if (std::sscanf((*lines)[i].c_str(), "%d;%d;%d;%d;%d", &frame, &id, &x, &y, &lost) == 5 &&
            lost == 0) {
            out[frame].push_back({id, double(x), double(y)});
        }
    }
    return out;
}

// For each animal, the share of its frames in which the track found at its place carries
// the animal's most frequent track number.
double IdentityKept(const std::map<int, std::vector<TruthPoint>>& truth,
                    const std::map<int, std::vector<TrailPoint>>& trails) {
    std::map<int, std::map<int, int>> idsOfAnimal;
    std::map<int, int> framesOfAnimal;
    for (const auto& [frame, points] : truth) {
        const auto it = trails.find(frame);
        for (const auto& t : points) {
            ++framesOfAnimal[t.animal];
            if (it == trails.end()) {
                continue;
            }
            const TrailPoint* best = nullptr;
            double bestD = 5.0;
            for (const auto& r : it->second) {
                const double d = std::hypot(r.x - t.x, r.y - t.y);
                if (d <= bestD) {
                    bestD = d;
                    best = &r;
                }
            }
            if (best) {
                ++idsOfAnimal[t.animal][best->id];
            }
        }
    }
    long kept = 0, all = 0;
    for (const auto& [animal, frames] : framesOfAnimal) {
        int most = 0;
        for (const auto& [id, n] : idsOfAnimal[animal]) {
            most = std::max(most, n);
        }
        kept += most;
        all += frames;
    }
    return all ? double(kept) / all : 1;
}

// Sixty frames of the case's plate recorded into `acq`, and their truth (empty when the
// recording failed).
std::map<int, std::vector<TruthPoint>> Record(const TempDir& acq, const StationCase& c) {
    const auto truthFile = acq.path() / "truth.csv";
    auto rec = RunApp("ruvari8-sim", {"record", "--out", acq.path().string(), "--frames", "60",
                                      "--station", std::to_string(c.station), "--seed",
                                      std::to_string(c.seed), "--truth", truthFile.string()});
    EXPECT_EQ(rec.status, 0) << rec.err;
    return ReadTruth(truthFile);
}

class SimulatedPlates : public ::testing::TestWithParam<StationCase> {};

TEST_P(SimulatedPlates, BlobscanFindsTheWormsOfSixtyFrames) {
    const auto c = GetParam();
    TempDir acq;
    const auto truth = Record(acq, c);
    ASSERT_FALSE(truth.empty());
    const std::string prefix = (acq.path() / "img" / "c1_1_1_1f").string();
    const auto options = TrainedOptions(prefix + "0.jpg", truth.at(0));

    for (int n = 0; n < 60; ++n) {
        const std::string stem = prefix + std::to_string(n);
        const auto decoded =
            RunApp("picdec", {"-grayscale", "-outfile", stem + ".pgm", stem + ".jpg"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        auto args = std::vector<std::string>{stem + ".pgm"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("-ti" + std::to_string(n));
        auto run = RunApp("blobscan", args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const auto worms = ReadWorms(acq.path() / "xy_worms.bin");
    const auto score = Match(truth, worms);
    ASSERT_TRUE(score.missingFrame.empty()) << score.missingFrame;
    const int truthCount = score.truth, found = score.found, detections = score.detections,
              stillTruth = score.stillTruth, stillFound = score.stillFound;
    const double recall = double(found) / truthCount;
    const double falseRate = detections ? double(detections - found) / detections : 0;
    std::printf("station %d: found %d of %d (%.1f %%), still %d of %d, false %d of %d (%.1f %%)\n",
                c.station, found, truthCount, 100 * recall, stillFound, stillTruth,
                detections - found, detections, 100 * falseRate);
    EXPECT_GE(recall, 0.95);
    EXPECT_LE(falseRate, 0.05);

    // The reprocessing tracker on these detections.
    const std::string nemacli = AppProgram("nemacli");
    ASSERT_TRUE(std::filesystem::exists(nemacli)) << nemacli << " is not built";
    std::string training;
    for (const auto& o : options) {
        training += o.substr(1, 2) + " " + o.substr(3) + "\r\n";
    }
    ASSERT_TRUE(util::WriteFileAtomic(acq.path() / "training.dat", training).ok());
    auto retrack = RunProgram(nemacli, {"retrack", acq.path().string()});
    ASSERT_EQ(retrack.status, 0) << retrack.err;
    const double kept = IdentityKept(truth, ReadTrails(acq.path() / "worm_trails.csv"));
    std::printf("station %d: one track number kept for %.1f %% of the frames\n", c.station,
                100 * kept);
    // Worms that touch and cross swap numbers now and then (78 % kept on station 3 when
    // this floor was set); apart ones keep theirs.
    EXPECT_GE(kept, c.wormsTouch ? 0.70 : 0.90);

    // The assignment linker on the same detections: its own file, the instrument's
    // worm_trails.csv untouched.
    const std::string nearestTrails = ReadAll(acq.path() / "worm_trails.csv");
    auto assigned = RunProgram(nemacli, {"retrack", acq.path().string(), "--linker", "assignment"});
    ASSERT_EQ(assigned.status, 0) << assigned.err;
    EXPECT_EQ(ReadAll(acq.path() / "worm_trails.csv"), nearestTrails);
    const double keptAssigned =
        IdentityKept(truth, ReadTrails(acq.path() / "worm_trails_assigned.csv"));
    std::printf("station %d: identity kept, nearest %.1f %%, assignment %.1f %%\n", c.station,
                100 * kept, 100 * keptAssigned);
    // Through crossings the assignment keeps clearly more numbers (92.8 % on station 3 when
    // this floor was checked, where the nearest rule keeps 78 %: of the rest, some 40 %
    // are frames where the detector missed the animal, the others mostly worms of alike
    // size turning while their bodies lie across each other); where animals stay apart it
    // loses nothing against the nearest rule.
    if (c.wormsTouch) {
        EXPECT_GE(keptAssigned, 0.91);
        EXPECT_GE(keptAssigned, kept + 0.05);
    } else {
        EXPECT_GE(keptAssigned, kept);
    }
}

// The training from the worms `nemacli train --auto` picks on frame 0 finds the worms of
// sixty frames as well as the one from eight worms at their true positions (F1 within
// 0.02); both run with the same tolerances and plate window.
TEST_P(SimulatedPlates, AutomaticTrainingFindsAsManyAsAClickedOne) {
    const auto c = GetParam();
    TempDir acq;
    const auto truth = Record(acq, c);
    ASSERT_FALSE(truth.empty());
    const std::string frame0 = (acq.path() / "img" / "c1_1_1_1f0.jpg").string();
    const auto clicked = TrainedOptions(frame0, truth.at(0));

    const auto autoFolder = acq.path() / "auto";
    std::filesystem::create_directories(autoFolder / "img");
    std::string training;
    for (const auto& o : clicked) {
        training += o.substr(1, 2) + " " + o.substr(3) + "\r\n";
    }
    ASSERT_TRUE(util::WriteFileAtomic(autoFolder / "training.dat", training).ok());
    auto train = RunApp("nemacli", {"train", "--auto", frame0, "--into", autoFolder.string()});
    ASSERT_EQ(train.status, 0) << train.err;
    const auto automatic = OptionsOf(autoFolder / "training.dat");
    ASSERT_EQ(automatic.size(), clicked.size());

    for (int n = 0; n < 60; ++n) {
        const std::string name = "c1_1_1_1f" + std::to_string(n);
        const auto jpg = acq.path() / "img" / (name + ".jpg");
        const auto pgm = acq.path() / "img" / (name + ".pgm");
        const auto decoded =
            RunApp("picdec", {"-grayscale", "-outfile", pgm.string(), jpg.string()});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        std::filesystem::copy_file(pgm, autoFolder / "img" / (name + ".pgm"));
        for (const auto& [folder, options] :
             {std::pair{acq.path(), clicked}, std::pair{autoFolder, automatic}}) {
            auto args = std::vector<std::string>{(folder / "img" / (name + ".pgm")).string()};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back("-ti" + std::to_string(n));
            auto run = RunApp("blobscan", args);
            ASSERT_EQ(run.status, 0) << run.err;
        }
    }
    const auto byClicks = Match(truth, ReadWorms(acq.path() / "xy_worms.bin"));
    const auto byAuto = Match(truth, ReadWorms(autoFolder / "xy_worms.bin"));
    ASSERT_TRUE(byClicks.missingFrame.empty()) << byClicks.missingFrame;
    ASSERT_TRUE(byAuto.missingFrame.empty()) << byAuto.missingFrame;
    const auto lines = util::SplitLines(train.out);
    const auto picks = std::count_if(lines.begin(), lines.end(),
                                     [](const auto& l) { return l.rfind("picked ", 0) == 0; });
    std::printf("station %d: F1 clicked at the truth %.3f, automatic %.3f (%d picked)\n", c.station,
                byClicks.f1(), byAuto.f1(), static_cast<int>(picks));
    EXPECT_GE(byAuto.f1(), byClicks.f1() - 0.02);
}

// Stations: 20 crawling, 100 crawling and crossing, mixed with paralysed and dead
// animals, 30 slow, 10 large and fast.
INSTANTIATE_TEST_SUITE_P(Stations, SimulatedPlates,
                         ::testing::Values(StationCase{1, 11, false}, StationCase{3, 12, true},
                                           StationCase{4, 13, false}, StationCase{7, 14, false},
                                           StationCase{8, 15, false}));

} // namespace
} // namespace nd::testing
