// blobscan and pulsemark as the pipeline starts them: options glued to their keys, the
// frame number last, results appended to the acquisition folder's detection files.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/pgm.h"
#include "tests/support/run_program.h"
#include "tests/tools/synthetic_plate.h"
#include "training/measure/sample_measure.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

// Goes through unsigned char because a plain char may be signed: the byte 180 would otherwise
// become -76 and then a huge unsigned number.
unsigned Byte(const std::string& d, size_t i) {
    return static_cast<unsigned char>(d[i]);
}
// The high byte comes first: 2 and 240 give 2 * 256 + 240 = 752.
unsigned U16(const std::string& d, size_t i) {
    return Byte(d, i) * 256 + Byte(d, i + 1);
}

// Builds the detection options from the picture itself: measures up to eight of the given animals,
// combines the samples into ranges and glues each range to its key. Callers therefore pass animals
// that are really drawn in img, since the ranges decide what the tools accept.
std::vector<std::string> Options(const imaging::GrayImage& img,
                                 const std::vector<SyntheticWorm>& at) {
    const training::GrayView view{img.pixels.data(), img.width, img.height};
    std::vector<training::SampleMeasure> samples;
    for (size_t i = 0; i < 8 && i < at.size(); ++i) {
        samples.push_back(
            training::MeasureSample(view, std::round(at[i].x), std::round(at[i].y), 36));
    }
    const auto r = training::AggregateSamples(samples);
    EXPECT_TRUE(r.ok());
    const auto t = training::FormatTrainedRanges(*r);
    // Blanks are taken out so that key and value stay one unbroken argument.
    const auto s = [](std::string v) {
        std::erase(v, ' ');
        return v;
    };
    return {"-xs335",        "-xe1170",       "-ys215",        "-ye1035",    "-bs35",
            "-pl" + s(t.pl), "-ph" + s(t.ph), "-pt20",         "-tl" + t.tl, "-th" + t.th,
            "-tt20",         "-ll" + s(t.ll), "-lh" + s(t.lh), "-lt20",      "-al" + s(t.al),
            "-at50",         "-mt" + s(t.mt), "-mm35"};
}

// Draws one plate, saves it as frame 7 in img and derives the options from its worms. Tests may
// change the options member or overwrite the frame; Run uses whatever they hold at the time of the
// call.
class Blobscan : public ::testing::Test {
protected:
    TempDir acq;
    PlateScene scene;
    std::string frame;
    std::vector<std::string> options;
    void SetUp() override {
        fs::create_directories(acq.path() / "img");
        scene.worms = ScatterWorms(scene, 12, 60, 3);
        const auto img = RenderPlate(scene, 3);
        frame = (acq.path() / "img" / "c1_1_1_1f7.pgm").string();
        ASSERT_TRUE(imaging::WritePgm(frame, img).ok());
        options = Options(img, scene.worms);
    }
    // Puts the input first and the frame number last, as the pipeline does; extra options follow
    // the regular ones.
    ProgramResult Run(const std::string& tool, const std::string& input, const std::string& ti,
                      std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {input};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("-ti" + ti);
        return RunApp(tool, args);
    }
};

TEST_F(Blobscan, AppendsOneVersionTwoBlockPerFrame) {
    ASSERT_EQ(Run("blobscan", frame, "7").status, 0);
    // 70000 does not fit in 16 bits, so this block needs the high byte of its frame number.
    auto second = Run("blobscan", frame, "70000");
    ASSERT_EQ(second.status, 0) << second.err;

    const std::string d = ReadAll(acq.path() / "xy_worms.bin");
    ASSERT_GE(d.size(), 12u);
    EXPECT_EQ(Byte(d, 0), 2u); // the format version instead of the high byte
    EXPECT_EQ(U16(d, 1), 7u);
    const unsigned count = Byte(d, 3);
    EXPECT_EQ(count, scene.worms.size());
    for (unsigned r = 0; r < count; ++r) {
        // A block is a 6-byte head, 14 bytes for each record and 6 closing bytes. The second
        // record (r = 1) starts at 20 and carries index 2; x and y follow the index byte as
        // two-byte numbers.
        const size_t o = 6 + 14 * r;
        EXPECT_EQ(Byte(d, o), r + 1);
        const double x = U16(d, o + 1), y = U16(d, o + 3);
        double nearest = 1e9;
        for (const auto& w : scene.worms) {
            nearest = std::min(nearest, std::hypot(w.x - x, w.y - y));
        }
        EXPECT_LE(nearest, 5.0);
        EXPECT_GT(U16(d, o + 5), 10u);         // size
        EXPECT_GT(U16(d, o + 11), 0u);         // shape code
        EXPECT_LT(Byte(d, o + 11), 128u);      // valid two-byte field
        EXPECT_NEAR(Byte(d, o + 13), 180, 30); // background level of the agar
    }
    // The length of one block, and so the start of the next: 12 records would give 6 + 168 + 6 =
    // 180 bytes. Both runs see the same picture, so the file is two such blocks long.
    const size_t next = 6 + 14 * count + 6;
    ASSERT_EQ(d.size(), 2 * next);
    // 70000 = 1 * 65536 + 4464: the high byte is 1 and the two-byte field holds 4464.
    EXPECT_EQ(Byte(d, next), 70000u >> 16); // later blocks carry the high byte
    EXPECT_EQ(U16(d, next + 1), 70000u & 0xFFFF);

    const std::string s = ReadAll(acq.path() / "xy_image.bin");
    const unsigned n = U16(s, 0);
    EXPECT_GE(n, 6u);
    // A two-byte count and four bytes for each place are written once; each frame then adds its
    // two-byte number and one grey level per place. With n = 6 and two frames that is 2 + 24 + 2 *
    // 8 = 42 bytes.
    ASSERT_EQ(s.size(), 2 + 4 * n + 2 * (2 + n));
    // The first place: above the plate at its horizontal centre.
    EXPECT_EQ(U16(s, 2), 752u);
    // 50 pixels above the window's upper edge at 215.
    EXPECT_EQ(U16(s, 4), 165u);
    // The first frame's entry starts right behind the places, its levels two bytes later.
    EXPECT_EQ(U16(s, 2 + 4 * n), 7u);
    EXPECT_NEAR(Byte(s, 2 + 4 * n + 2), 70, 5);   // outside the plate: the dark surround
    EXPECT_NEAR(Byte(s, 2 + 4 * n + 7), 180, 25); // the sixth: on the agar
}

TEST_F(Blobscan, PreviewResultsGoBesideThePictureAndShapesAreLoggedWhenTheLogExists) {
    // The picture lies in the acquisition folder itself, not in img, so the results belong in the
    // same folder instead of the one above.
    const auto preview = (acq.path() / "preview.pgm").string();
    fs::copy_file(frame, preview);
    ASSERT_TRUE(
        util::WriteFileAtomic(acq.path() / "xy_shapes.txt", "#Frame\t#Prev_Frame\tX\tY\tShape\r\n")
            .ok());
    ASSERT_EQ(Run("blobscan", preview, "0").status, 0);
    EXPECT_TRUE(fs::exists(acq.path() / "xy_worms.bin"));
    auto lines = util::ReadLines(acq.path() / "xy_shapes.txt");
    ASSERT_TRUE(lines.ok());
    // The heading written beforehand plus one line for each worm.
    EXPECT_EQ(lines->size(), 1 + scene.worms.size());
    EXPECT_EQ((*lines)[1].rfind("0\t0\t", 0), 0u) << (*lines)[1];
}

TEST_F(Blobscan, BadInputAppendsNothing) {
    const auto bad = (acq.path() / "img" / "c1_1_1_1f8.pgm").string();
    ASSERT_TRUE(util::WriteFileAtomic(bad, "P5\n1600 1200\n255\nshort").ok());
    const auto huge = (acq.path() / "img" / "c1_1_1_1f9.pgm").string();
    // The header alone announces over two billion pixels; the tool must report the missing data
    // like that of any short file.
    ASSERT_TRUE(util::WriteFileAtomic(huge, "P5 46341 46341 255\n").ok());
    fs::create_directories(acq.path() / "img" / "c1_1_1_1f10.pgm");
    const struct {
        std::string input;
        std::string says;
    } cases[] = {
        {(acq.path() / "img" / "none.pgm").string(), "not found"},
        {bad, "truncated pixel data"},
        {huge, "truncated pixel data"},
        {(acq.path() / "img" / "c1_1_1_1f10.pgm").string(), "is not a file"},
    };
    for (const auto& c : cases) {
        auto r = Run("blobscan", c.input, "8");
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One line of error output, so the cause is not buried under follow-up messages.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The same good frame and options, but without -ti: a missing frame number is an error, not a
    // default.
    auto noFrame = RunApp("blobscan", [&] {
        std::vector<std::string> a = {frame};
        a.insert(a.end(), options.begin(), options.end());
        return a;
    }());
    EXPECT_EQ(noFrame.status, 1);
    // Checked after all the failures: none of them may even create the files.
    EXPECT_FALSE(fs::exists(acq.path() / "xy_worms.bin"));
    EXPECT_FALSE(fs::exists(acq.path() / "xy_image.bin"));
}

// training.dat as the system writes it: a blank value drops its option, a stray line
// becomes an unknown one. The frame still gets its detections, with one warning each.
TEST_F(Blobscan, ToleratesTheOptionTextsTrainingDatGives) {
    const struct {
        std::string drop;  // option removed ("" for none)
        std::string extra; // option added ("" for none)
        std::string warns;
    } cases[] = {
        {"-al", "", "missing option -al; using the default 10"},
        {"", "-zz1", "unknown option -zz1 ignored"},
        {"-pl", "-pl2x", "option -pl has no valid number: \"2x\"; using the default 26"},
        {"-bs", "-bs0", "option -bs 0 outside 1...500; using the default 35"},
    };
    int frameNumber = 0;
    for (const auto& c : cases) {
        // Run reads the options member, so a case's removal is undone before the next case.
        const auto kept = options;
        if (!c.drop.empty()) {
            // Matches by the start of the text, since the value is glued to its key. The -pl and
            // -bs cases drop the good option and add a bad one, so the key still occurs once.
            std::erase_if(options, [&](const std::string& o) { return o.rfind(c.drop, 0) == 0; });
        }
        // The number rises with each case, because a frame at or below the last one is refused.
        auto r = Run("blobscan", frame, std::to_string(frameNumber++),
                     c.extra.empty() ? std::vector<std::string>{} : std::vector{c.extra});
        options = kept;
        EXPECT_EQ(r.status, 0) << r.err;
        // Compares the whole error output, so a second warning fails the test too.
        EXPECT_EQ(r.err, "blobscan: warning: " + c.warns + "\n");
    }
    // Every frame has its block, and each found the worms.
    const std::string d = ReadAll(acq.path() / "xy_worms.bin");
    // Walks the blocks by their own record counts. Ending exactly at the file's size shows that no
    // block is damaged and no stray bytes lie between or after them.
    size_t at = 0;
    for (int k = 0; k < frameNumber; ++k) {
        ASSERT_LT(at + 3, d.size()) << "frame " << k;
        EXPECT_EQ(U16(d, at + 1), static_cast<unsigned>(k));
        // Defaults replace trained values here, so the count may be off by two.
        EXPECT_NEAR(Byte(d, at + 3), scene.worms.size(), 2) << "frame " << k;
        at += 6 + 14 * Byte(d, at + 3) + 6;
    }
    EXPECT_EQ(at, d.size());
}

// A failed run leaves the detection files as they were, so a retry never doubles a
// frame: an output that cannot be written stops the run before anything is appended,
// and a frame number at or below the last block is refused.
TEST_F(Blobscan, AFailedRunLeavesTheDetectionFilesAsTheyWere) {
    ASSERT_EQ(Run("blobscan", frame, "29").status, 0);
    const std::string worms = ReadAll(acq.path() / "xy_worms.bin");
    const std::string samples = ReadAll(acq.path() / "xy_image.bin");
    // One number below the last frame and one equal to it.
    for (const char* ti : {"5", "29"}) {
        auto r = Run("blobscan", frame, ti);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("frame ") + ti + " is not above the last frame 29"),
                  std::string::npos)
            << r.err;
    }
    // The shape log cannot be appended to: neither binary file changes either.
    fs::create_directories(acq.path() / "xy_shapes.txt");
    auto r = Run("blobscan", frame, "30");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("xy_shapes.txt: is not a file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(acq.path() / "xy_worms.bin"), worms);
    EXPECT_EQ(ReadAll(acq.path() / "xy_image.bin"), samples);
    fs::remove(acq.path() / "xy_shapes.txt");
    // The refused run left no trace of frame 30, so the same number is accepted once the obstacle
    // is gone.
    ASSERT_EQ(Run("blobscan", frame, "30").status, 0);
}

// More animals than a block holds: the surest 255 are written and the rest reported.
TEST_F(Blobscan, CapsABlockAt255Records) {
    PlateScene crowded;
    for (double y = 260; y < 1000; y += 38) {
        for (double x = 370; x < 1140; x += 38) {
            // Keeps the grid points inside an ellipse with half axes 380 and 375 around the
            // plate's centre. The window's are 417.5 and 410, so no animal touches the rim.
            const double qx = (x - 752.5) / 380, qy = (y - 625) / 375;
            if (qx * qx + qy * qy < 1) {
                crowded.worms.push_back({x, y, 0.4 + x / 300, 20, y / 100, 60});
            }
        }
    }
    ASSERT_GT(crowded.worms.size(), 300u);
    const auto img = RenderPlate(crowded, 4);
    ASSERT_TRUE(imaging::WritePgm(frame, img).ok());
    // The options are derived again, since those from SetUp belong to another picture.
    options = Options(img, crowded.worms);
    auto r = Run("blobscan", frame, "1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("left out; a frame holds at most 255"), std::string::npos) << r.err;
    const std::string d = ReadAll(acq.path() / "xy_worms.bin");
    // 255 is also the most the one-byte count can express.
    EXPECT_EQ(Byte(d, 3), 255u);
    EXPECT_EQ(d.size(), 6u + 14 * 255 + 6);
    EXPECT_EQ(Byte(d, 6 + 14 * 254), 255u); // the last index
}

// Round organisms: pulsemark (and blobscan with a shape code) keep discs and drop worms.
TEST(Pulsemark, JudgesByRoundnessInsteadOfLength) {
    TempDir acq;
    PlateScene scene;
    scene.worms = ScatterWorms(scene, 10, 80, 21);
    const size_t wormCount = scene.worms.size();
    std::vector<SyntheticWorm> discs;
    // Two rows of five: i = 7 lies at x = 500 + 60 * 2 = 620 and y = 500 + 200 = 700.
    for (int i = 0; i < 10; ++i) {
        // A very short, thick body is a disc.
        discs.push_back({500.0 + 60 * (i % 5), 500.0 + 200 * (i / 5), 0, 3, 0, 70});
    }
    for (const auto& d : discs) {
        // Eight short bodies at angles from 0 to 2.8 cover nearly half a turn, which is enough for
        // a round outline because a body looks the same turned by 180 degrees.
        for (double a = 0; a < 3.1; a += 0.4) {
            scene.worms.push_back({d.x, d.y, a, 9, 0, 70});
        }
    }
    auto img = RenderPlate(scene, 22);
    const auto frame = (acq.path() / "preview.pgm").string();
    ASSERT_TRUE(imaging::WritePgm(frame, img).ok());
    // Trained on the discs only, so the worms are what must be rejected.
    auto options = Options(img, discs);
    for (const std::string tool : {"pulsemark", "blobscan"}) {
        // Both tools use frame 0, so each needs to start without the other's detections.
        fs::remove(acq.path() / "xy_worms.bin");
        std::vector<std::string> args = {frame};
        args.insert(args.end(), options.begin(), options.end());
        // blobscan gets the shape code as an option, while pulsemark runs without one.
        if (tool == "blobscan") {
            args.push_back("-cp28662");
        }
        args.push_back("-ti0");
        auto r = RunApp(tool, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string d = ReadAll(acq.path() / "xy_worms.bin");
        int onDiscs = 0;
        for (unsigned k = 0; k < Byte(d, 3); ++k) {
            const double x = U16(d, 6 + 14 * k + 1), y = U16(d, 6 + 14 * k + 3);
            for (const auto& disc : discs) {
                // The discs are at least 60 pixels apart, so a detection within 5 pixels matches
                // one disc at most.
                onDiscs += std::hypot(disc.x - x, disc.y - y) <= 5 ? 1 : 0;
            }
        }
        EXPECT_EQ(onDiscs, 10) << tool;
        // Ten detections in all and ten on discs leave none for the worms.
        EXPECT_EQ(Byte(d, 3), 10u) << tool << ": the " << wormCount << " worms are not round";
    }
}

} // namespace
} // namespace nd::testing
