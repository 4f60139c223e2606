// picdec and layermix run as the pipeline runs them.
#include <gtest/gtest.h>

#include "imaging/bmp.h"
#include "imaging/pgm.h"
#include "tests/imaging/jpeg_fixture.h"
#include "tests/support/run_program.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::testing {
namespace {

namespace fs = std::filesystem;

// Runs picdec and layermix as separate programs and judges them by exit status, stderr text and
// the files they leave behind. The picdec tests share a fixture that gives each one a fresh
// temporary folder holding a 1600 x 1200 JPEG; the layermix tests build tiny PGM pictures of their
// own, whose result can be worked out by hand. Output is compared byte for byte where a reference
// exists, and by picture size otherwise. Failure cases also check that an earlier output survives.
class Picdec : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order they are declared, so dir must stay above jpeg, which
    // takes its path from it.
    std::string jpeg = (dir.path() / "c1_1_1_1f3.jpg").string();
    void SetUp() override {
        ASSERT_TRUE(util::WriteFileAtomic(jpeg, EncodeJpeg(TestPattern(1600, 1200), 85)).ok());
    }
};

// The reference decoder is the judge for the scales the decoder does natively.
TEST_F(Picdec, MatchesTheReferenceDecoderAtNativeScales) {
#ifdef _WIN32
    GTEST_SKIP() << "the reference decoder is a Linux program; the cross build compares "
                    "picdec.exe with the Linux picdec instead (picdec_matches_linux)";
#endif
    if (RunProgram("/usr/bin/djpeg", {"-version"}).status != 0) {
        GTEST_SKIP() << "djpeg is not installed";
    }
    for (const std::string scale : {"1/1", "1/2", "1/4", "1/8"}) {
        const auto ours = (dir.path() / "ours.pgm").string();
        const auto ref = (dir.path() / "ref.pgm").string();
        std::vector<std::string> args = {"-grayscale", "-scale", scale, "-outfile", ours, jpeg};
        // At full size only picdec runs without -scale; djpeg still gets 1/1, so this round also
        // pins picdec's default scale.
        if (scale == "1/1") {
            args = {"-grayscale", "-outfile", ours, jpeg}; // the live pipeline's form
        }
        auto r = RunApp("picdec", args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(
            RunProgram("/usr/bin/djpeg", {"-grayscale", "-scale", scale, "-outfile", ref, jpeg})
                .status,
            0);
        // Whole files are compared, so the PGM header has to agree as well as the pixels.
        EXPECT_EQ(ReadAll(ours), ReadAll(ref)) << "scale " << scale;
    }
}

// An installation folder whose name the Windows ANSI code page cannot hold: the tool
// must get its arguments whole, and find and write its files there.
TEST_F(Picdec, RunsInAnInstallationFolderWithANonAsciiName) {
    // On Windows a path built from a plain narrow string is read in the ANSI code page, hence the
    // explicit conversion from UTF-8.
    const fs::path home = dir.path() / util::PathFromUtf8("Jos\xC3\xA9 \xCE\xA9");
    fs::create_directories(home);
    const std::string exe = std::string("picdec") + NEMADESK_EXE_SUFFIX;
    // The program itself is copied too, so its own path carries the name as well as its arguments.
    fs::copy_file(util::PathFromUtf8(std::string(NEMADESK_APP_DIR) + "/" + exe),
                  home / util::PathFromUtf8(exe));
    fs::copy_file(util::PathFromUtf8(jpeg), home / "c1_1_1_1f3.jpg");
    const std::string homeText = util::PathToUtf8(home);
    auto r = RunProgram(homeText + "/" + exe, {"-grayscale", "-outfile", homeText + "/out.pgm",
                                               homeText + "/c1_1_1_1f3.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto img = imaging::ReadPgm(home / "out.pgm");
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(img->width, 1600);
    // A missing input is named in UTF-8 as given.
    r = RunProgram(homeText + "/" + exe,
                   {"-grayscale", "-outfile", homeText + "/x.pgm", homeText + "/none.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Jos\xC3\xA9 \xCE\xA9"), std::string::npos) << r.err;
}

TEST_F(Picdec, ReducesByThreeForSmallMicrobeamFrames) {
    const auto out = dir.path() / "third.pgm";
    auto r = RunApp("picdec", {"-grayscale", "-scale", "1/3", "-outfile", out.string(), jpeg});
    ASSERT_EQ(r.status, 0) << r.err;
    auto img = imaging::ReadPgm(out);
    ASSERT_TRUE(img.ok()) << img.error();
    // 1600 / 3 = 533.3 is rounded up, so the partial last column is kept; 1200 / 3 = 400 comes out
    // even.
    EXPECT_EQ(img->width, 534);
    EXPECT_EQ(img->height, 400);
}

TEST_F(Picdec, RefusesBrokenInputWithOneLineAndNoOutput) {
    const std::string data = ReadAll(jpeg);
    const auto cut = (dir.path() / "cut.jpg").string();
    // The first two thirds still start as a JPEG; the data then stops midway.
    ASSERT_TRUE(util::WriteFileAtomic(cut, data.substr(0, data.size() * 2 / 3)).ok());
    const auto out = dir.path() / "out.pgm";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"-grayscale", "-outfile", out.string(), cut}, "damaged JPEG data"},
        {{"-grayscale", "-outfile", out.string(), (dir.path() / "none.jpg").string()}, "not found"},
        {{"-grayscale", "-scale", "1/0", "-outfile", out.string(), jpeg}, "scale"},
        {{"-grayscale", jpeg}, "usage"},
    };
    for (const auto& c : cases) {
        auto r = RunApp("picdec", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The cases share one output path, so this holds only while none of them creates it; the
        // older output is therefore written after the loop.
        EXPECT_FALSE(fs::exists(out));
    }
    // An existing older output is not replaced by a failed conversion.
    ASSERT_TRUE(util::WriteFileAtomic(out, "old").ok());
    EXPECT_EQ(RunApp("picdec", {"-grayscale", "-outfile", out.string(), cut}).status, 1);
    EXPECT_EQ(ReadAll(out), "old");
}

imaging::GrayImage Flat(int w, int h, std::uint8_t v) {
    return imaging::GrayImage(w, h, v);
}

TEST(Layermix, StackKeepsTheDarkestPixelOfEveryFrame) {
    TempDir dir;
    const auto stack = (dir.path() / "zstack.pgm").string();
    const auto frame = (dir.path() / "f.pgm").string();
    const std::uint8_t spots[][3] = {{0, 0, 50}, {1, 0, 90}, {0, 0, 120}};
    for (const auto& s : spots) {
        auto img = Flat(2, 2, 200);
        // Pixel (0,0) sees 50, 200, 120 and keeps 50, so the brighter third frame must not replace
        // it; (1,0) sees 200, 90, 200 and keeps 90.
        img.at(s[0], s[1]) = s[2];
        ASSERT_TRUE(imaging::WritePgm(frame, img).ok());
        // The stack is both second input and output. In the first round it does not exist yet, and
        // the run must still succeed and create it.
        auto r = RunApp("layermix", {frame, stack, stack});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto merged = imaging::ReadPgm(stack);
    ASSERT_TRUE(merged.ok());
    EXPECT_EQ(merged->pixels, (std::vector<std::uint8_t>{50, 90, 200, 200}));

    const auto bmp = (dir.path() / "zstack.bmp").string();
    // With two arguments layermix converts the picture to BMP instead of merging.
    ASSERT_EQ(RunApp("layermix", {stack, bmp}).status, 0);
    EXPECT_EQ(ReadAll(bmp), imaging::EncodeBmpGray(*merged));
}

TEST(Layermix, RefusesMismatchedOrMissingPicturesAndKeepsTheStack) {
    TempDir dir;
    const auto stack = (dir.path() / "zstack.pgm").string();
    const auto frame = (dir.path() / "f.pgm").string();
    ASSERT_TRUE(imaging::WritePgm(stack, Flat(4, 4, 100)).ok());
    // The frame is darker than the stack, so even a partial merge would change the stack's bytes.
    ASSERT_TRUE(imaging::WritePgm(frame, Flat(2, 2, 10)).ok());
    const std::string before = ReadAll(stack);
    auto r = RunApp("layermix", {frame, stack, stack});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stack is 4x4"), std::string::npos) << r.err;
    // A missing frame is an error, unlike a missing stack, which starts a new one.
    EXPECT_EQ(RunApp("layermix", {(dir.path() / "none.pgm").string(), stack, stack}).status, 1);
    EXPECT_EQ(RunApp("layermix", {stack}).status, 1);
    EXPECT_EQ(ReadAll(stack), before);
}

} // namespace
} // namespace nd::testing
