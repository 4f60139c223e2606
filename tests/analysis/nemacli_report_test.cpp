// End to end: the built nemacli on acquisition folders laid out as the store lays them.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/run_program.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF line ends, so files can be compared byte for byte. A file that does
// not open reads as an empty text, which is why the tests check the number of lines before they
// index any.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held and makes its folders first. The stream is a temporary, closed
// at the end of the statement, so a program started afterwards reads the whole text.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Takes LF and CR LF ends alike and keeps empty lines in the middle, because the tests address
// report lines by index: "a\r\n\r\nb\r\n" gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            // A last line without a line end still counts. start then becomes size + 1, which ends
            // the loop.
            nl = text.size();
        }
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

using Result = nd::testing::ProgramResult;

// Each test gets its own temporary installation folder with an empty project in it. Acquisition()
// fills the project, Run() starts the built program, and the test then reads exit status, both
// output streams and the written files.
class Nemacli : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.path();
        project_ = root_ / "proj";
        fs::create_directories(project_);
    }

    // The locale is pinned to "C" unless a test asks for another, so the expected decimal points
    // do not depend on the settings of the machine.
    Result Run(const std::vector<std::string>& args, const std::string& locale = "C") {
        return nd::testing::RunApp("nemacli", args, {root_, {{"LC_ALL", locale}}, {}});
    }

    // An acquisition with one track moving 20 px per frame on frames 0...11, a training
    // area of 10 px/mm, the given lapse and 57 logged frames.
    fs::path Acquisition(const std::string& name, int lapse = 1) {
        // The path is absolute, while many tests name the same folder as "proj/..." on the command
        // line. Reports are expected under the absolute one.
        const fs::path acq = project_ / name;
        std::string tracks = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
        // Twelve detections make eleven steps, x running from 100 to 320 at y 100. The distances
        // and speeds expected in the tests below rest on these positions, so a change here changes
        // them all.
        for (int f = 0; f <= 11; ++f) {
            tracks +=
                std::to_string(f) + ";0;" + std::to_string(100 + 20 * f) + ";100;0;30;6;6;0\r\n";
        }
        Put(acq / "worm_trails.csv", tracks);
        Put(acq / "training.dat", "xs 0\r\nxe  350\r\nys 0\r\nye 350\r\nbs 35\r\nmm 35\r\n");
        // The fourth line is the lapse in minutes. It sets how many frames a report expects: 1
        // gives 60, 5 gives 300.
        Put(acq / "rundata.dat", "1.1.1.1\r\n" + acq.string() + "\r\n2025/01/31 14:05:00\r\n" +
                                     std::to_string(lapse) + "\r\n0\r\n");
        std::string log;
        // One logged frame per line: 57 of the 60 expected at a lapse of 1 are the "95%[57/60]" of
        // the reports, and 57 of 300 at a lapse of 5 are "19%[57/300]".
        for (int i = 0; i < 57; ++i) {
            log += std::to_string(i) + ":OK,1000ms\r\n";
        }
        Put(acq / "speed_test.csv", log);
        // The first line selects the kind of report: "track" here, "micro" in the microbeam tests.
        Put(acq / "setup.dat", "track\r\n\r\n");
        return acq;
    }

    nd::testing::TempDir temp_{"nemacli"};
    fs::path root_, project_;
};

TEST_F(Nemacli, ReportOfOneAcquisition) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    // The slash at the end of the folder must not reach the report's name: the name is appended
    // directly to the folder's path, so the report lands beside the folder and not in it.
    const Result r =
        Run({"report", "proj/20250131_1405_a_[1]_Station1/", "--name", "report20250131_150203"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = acq.string() + "report20250131_150203.csv";
    // Standard output carries the path of the report and nothing else, so a caller can use it as
    // it stands.
    EXPECT_EQ(r.out, path + "\n");
    const auto lines = Lines(Slurp(path));
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[2], "\"" + acq.string() + "\"");
    EXPECT_EQ(lines[3], "\"Analysis area[mm]\";35.0");
    EXPECT_EQ(lines[5],
              "Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/part];Motility_Score;"
              "Rotation_index;[#AcquiredFrames]");
    // 19.10 mm over 11 steps of one second is 1.736 mm/s. The leading 5 is the bin used when no
    // --bin is given.
    EXPECT_EQ(lines[6], "5;1;1.736;19.10;1.00;0.00; 95%[57/60]");
    // The row of the single track repeats the figures of the bin: 19.1 mm, 11 steps, 1.736 mm/s.
    EXPECT_EQ(lines[12], "0;19.1;11;1.736;0");
}

// The centroid speed on request: one more column at the end, everything else as without
// it. Track 0 moves 2 mm per second for 12 frames; track 1, seen in 5 frames only, and
// the lost rows that repeat a position do not count.
TEST_F(Nemacli, CentroidSpeedIsALastColumnOnRequestAndChangesNothingElse) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    std::string tracks = Slurp(acq / "worm_trails.csv");
    // Track 1 moves 90 px, or 9 mm, per frame, so counting it would lift the average well above
    // 2.000. Its rows come after frame 11 of track 0, so the file as a whole is not in frame
    // order.
    for (int f = 0; f <= 4; ++f)
        tracks += std::to_string(f) + ";1;" + std::to_string(50 + 90 * f) + ";300;0;30;6;6;0\r\n";
    // These rows repeat x 320, where frame 11 ended, with lost counts 1 to 3. Taken as detections
    // they would add three steps without movement: 220 px over 14 steps is 1.571 mm/s instead of
    // 2.000.
    for (int f = 12; f <= 14; ++f)
        tracks += std::to_string(f) + ";0;320;100;" + std::to_string(f - 11) + ";30;6;6;0\r\n";
    Put(acq / "worm_trails.csv", tracks);

    // Both runs read the same folder, and the different names keep their reports apart for the
    // comparison below.
    const Result plain = Run({"report", "proj/20250131_1405_a_[1]_Station1", "--name", "a"});
    const Result extra =
        Run({"report", "proj/20250131_1405_a_[1]_Station1", "--name", "b", "--centroid-speed"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(extra.status, 0) << extra.err;
    const auto a = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1a.csv"));
    const auto b = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1b.csv"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 7u);
    EXPECT_EQ(b[5], a[5] + ";Centroid_speed[mm/s]");
    EXPECT_EQ(b[6], a[6] + ";2.000");
    for (size_t i = 0; i < a.size(); ++i) {
        if (i != 1 && i != 5 && i != 6) { // line 1 is the report's time
            EXPECT_EQ(b[i], a[i]) << "line " << i;
        }
    }
}

// A pile of four in the left spot that the detector kept out of the detections: the
// the detection column reads no one there, the animals' column a quarter of 16 animals.
// A damaged clump file is malformed input, named, and only read when asked for.
TEST_F(Nemacli, CountClumpsAddsTheSpotsInAnimalsAndNamesADamagedClumpFile) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    // The fields are frame;x;y;pixels;parts;animals. With a spot size of 35 on this area the left
    // spot is centred at (61, 175), so the pile lies in its middle.
    Put(acq / "xy_clumps.txt", "3;61;175;320;0;4\r\n");
    const std::string folder = "proj/20250131_1405_a_[1]_Station1";
    const Result r = Run({"report", folder, "--name", "c", "--chemo", "35", "--count-clumps"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1c.csv"));
    ASSERT_GE(lines.size(), 8u);
    // The chemotaxis line pushes the column names from index 5 to 6 and the first data row to 7.
    EXPECT_EQ(lines[6], "Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/part];"
                        "Motility_Score;Rotation_index;Detections_Left;Detections_Right;"
                        "Detections_Origin;Spot_left_animals;Spot_right_animals;"
                        "Spot_origin_animals;[#AcquiredFrames]");
    // The track passes at y 100, outside all three spots, so the detection columns stay at 0.00.
    // In animals there are 12 detections plus 4 in the pile, and 4 / 16 = 0.25 on the left.
    EXPECT_EQ(lines[7], "5;1;1.736;19.10;1.00;0.00;0.00;0.00;0.00;0.25;0.00;0.00; 95%[57/60]");

    // A clump of 0 animals is refused. Status 2 stands for malformed input, where missing files
    // and bad options give 1.
    Put(acq / "xy_clumps.txt", "3;61;175;320;0;0\r\n");
    const Result bad = Run({"report", folder, "--name", "d", "--chemo", "35", "--count-clumps"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find((acq / "xy_clumps.txt").string() + ": line 1: expected"),
              std::string::npos)
        << bad.err;
    // The damaged file is still in place; without --count-clumps it does not matter.
    EXPECT_EQ(Run({"report", folder, "--name", "e", "--chemo", "35"}).status, 0);
}

TEST_F(Nemacli, TracksAssignedReportsTheAssignmentLinkersFile) {
    // Acquisition() writes worm_trails.csv only; its text is kept to show later that reporting on
    // the other file leaves it unchanged.
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    const std::string specified = Slurp(acq / "worm_trails.csv");
    // The same animal at half the speed in the other file.
    std::string assigned = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    for (int f = 0; f <= 11; ++f) {
        assigned +=
            std::to_string(f) + ";0;" + std::to_string(100 + 10 * f) + ";100;0;30;6;6;0\r\n";
    }
    Put(acq / "worm_trails_assigned.csv", assigned);

    const Result r =
        Run({"report", "proj/20250131_1405_a_[1]_Station1", "--tracks", "assigned", "--name", "a"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1a.csv"));
    ASSERT_GE(lines.size(), 7u);
    // 8.85 mm / 11 steps = 0.805 mm/s.
    EXPECT_EQ(lines[6], "5;1;0.805;8.85;1.00;0.00; 95%[57/60]"); // 1.736, 19.10 from the other
    // The instrument's track file and its copy are left alone.
    EXPECT_EQ(Slurp(acq / "worm_trails.csv"), specified);
    // A report leaves a .bak copy of the track file it read. This has to be checked before the
    // runs further down, which read worm_trails.csv itself.
    EXPECT_FALSE(fs::exists(acq / "worm_trails.bak"));
    EXPECT_EQ(Slurp(acq / "worm_trails_assigned.bak"), assigned);

    // --tracks specified is the default: the same report as without the option.
    ASSERT_EQ(Run({"report", "proj/20250131_1405_a_[1]_Station1", "--name", "d"}).status, 0);
    ASSERT_EQ(
        Run({"report", "proj/20250131_1405_a_[1]_Station1", "--tracks", "specified", "--name", "s"})
            .status,
        0);
    auto byDefault = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1d.csv"));
    auto specifiedOnes = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1s.csv"));
    ASSERT_GE(specifiedOnes.size(), 7u);
    ASSERT_GE(byDefault.size(), 2u);
    // Line 1 is the time each report was made, which may differ by a second.
    byDefault.erase(byDefault.begin() + 1);
    specifiedOnes.erase(specifiedOnes.begin() + 1);
    EXPECT_EQ(specifiedOnes, byDefault);
    // With the time line erased, the data row has moved from index 6 to 5.
    EXPECT_EQ(specifiedOnes[5], "5;1;1.736;19.10;1.00;0.00; 95%[57/60]");
}

TEST_F(Nemacli, TracksOptionFaultsNameTheFileOrValue) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    // In order: the chosen file is absent, the value is unknown, the value is left out, and the
    // option meets a report kind that does not use it. All four end with status 1 and print no
    // path.
    const struct {
        std::vector<std::string> args;
        std::string errPart;
    } cases[] = {
        {{"report", acq.string(), "--tracks", "assigned"},
         "worm_trails_assigned.csv: Worm tracks file not found"},
        {{"report", acq.string(), "--tracks", "best"},
         "nemacli report: --tracks needs \"specified\" or \"assigned\", not \"best\""},
        {{"report", acq.string(), "--tracks"}, "nemacli report: --tracks needs"},
        {{"report", acq.string(), "--tracks", "assigned", "--microbeam"},
         "--tracks assigned applies to tracking reports"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(Nemacli, ReportNumbersUseTheSystemDecimalComma) {
    // scripts/bootstrap generates this locale; a machine without it cannot show the comma.
    const std::string locales = nd::testing::RunProgram("/usr/bin/locale", {"-a"}).out;
    // Systems list the same locale under either spelling, so both are looked for.
    if (locales.find("de_DE.utf8") == std::string::npos &&
        locales.find("de_DE.UTF-8") == std::string::npos) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    // The figures are those of ReportOfOneAcquisition with a comma for the point, 1.736 becoming
    // 1,736. The field separator stays ";", so the decimal commas do not split a field.
    const Result r =
        Run({"report", "proj/20250131_1405_a_[1]_Station1", "--name", "r"}, "de_DE.UTF-8");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1r.csv"));
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[3], "\"Analysis area[mm]\";35,0");
    EXPECT_EQ(lines[6], "5;1;1,736;19,10;1,00;0,00; 95%[57/60]");
    EXPECT_EQ(lines[12], "0;19,1;11;1,736;0");
}

TEST_F(Nemacli, OptionsOverrideTheTraining) {
    Acquisition("20250131_1405_a_[1]_Station1");
    // Twice the pixels per millimetre halves the distance; chemotaxis adds its line and
    // columns with the clamped diameter.
    const Result r = Run({"report", "proj/20250131_1405_a_[1]_Station1", "--area", "0", "700", "0",
                          "700", "--chemo", "70", "--sep", ",", "--bin", "4.5", "--name", "r"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1r.csv"));
    ASSERT_GE(lines.size(), 8u);
    // The requested 70 appears as 50%, the largest spot size applied.
    EXPECT_EQ(lines[4], "\"Chemotaxis ON: 2LR_Spots+1Bottom_Origin\",\"Circle_diameter:\",50%");
    // 700 px on 35 mm are 20 px/mm: 19.10 becomes 9.55 mm and 1.736 becomes 0.868 mm/s. The bin of
    // 4.5 minutes is labelled 4. The side spots are centred at y 350 with a radius of 175, so a
    // track at y 100 misses them and their columns read 0.00.
    EXPECT_EQ(lines[7], "4,1,0.868,9.55,1.00,0.00,0.00,0.00,0.00, 95%[57/60]");
}

TEST_F(Nemacli, ExitStatusForMissingMalformedAndBadOptions) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errPart;
    };
    Put(project_ / "20250131_1500_bad_[2]_Station2" / "worm_trails.csv",
        "header\r\n0;1;1;1;0;1;1;1;0\r\nno fields\r\n");
    fs::create_directories(project_ / "20250131_1510_none_[3]_Station3");
    // Status 1 covers missing input and unusable options, status 2 a file whose content cannot be
    // read. In the last joint case the damaged acquisition comes first and stops the whole report,
    // although the second one is good; a missing track file, by contrast, is only skipped, as
    // WorkbenchJointReports shows.
    const Case cases[] = {
        {{"report", "proj/20250131_1510_none_[3]_Station3"},
         1,
         "worm_trails.csv: Worm tracks file not found"},
        {{"report", "proj/20250131_1500_bad_[2]_Station2"},
         2,
         "worm_trails.csv: line 3: row without \";\""},
        {{"report", acq.string(), "--bogus"}, 1, "unknown option --bogus"},
        {{"report", acq.string(), "--bin"}, 1, "--bin needs a value"},
        {{"report"}, 1, "no acquisition folder"},
        {{"report", acq.string(), "--area", "5", "5", "0", "350"},
         1,
         "nemacli report: analysed area 5 5 0 350 (option --area)"},
        // Numbers an option cannot use are bad options naming the option.
        {{"report", acq.string(), "--bin", "abc"}, 1, "nemacli report: option --bin needs"},
        {{"report", acq.string(), "--bin", "2e6"}, 1, "option --bin needs a number of minutes"},
        {{"report", acq.string(), "--bin", "nan"}, 1, "option --bin needs a number of minutes"},
        {{"report", acq.string(), "--plate-mm", "abc"}, 1, "option --plate-mm needs a size"},
        {{"report", acq.string(), "--chemo", "abc"}, 1, "option --chemo needs a spot size"},
        {{"report", acq.string(), "--area", "0", "x", "0", "350"}, 1, "option --area needs"},
        {{"report", acq.string(), "--area", "0", "1e9", "0", "350"}, 1, "option --area needs"},
        {{"joint", "proj", "20250131_1405_a_[1]_Station1", "--plate-mm", "4x"},
         1,
         "nemacli joint: option --plate-mm needs a size in millimetres, not \"4x\""},
        {{"joint", "proj"}, 1, "at least one acquisition"},
        {{"joint", "proj", "a", "b", "--full", "--screen"}, 1, "exclude each other"},
        {{"joint", "proj", "20250131_1500_bad_[2]_Station2", "20250131_1405_a_[1]_Station1"},
         2,
         "line 3"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        // Exactly one line of message per failure: no second error follows from the first.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Nothing was written by the failed calls: no reports, no tables of the stopped pass,
    // no joint file.
    for (const auto& entry : fs::directory_iterator(project_)) {
        // The acquisition folders have no dot in their names, so an extension here would betray a
        // report written beside one of them.
        EXPECT_EQ(entry.path().extension(), "") << entry.path();
    }
    // Joint reports without --screen go to the installation folder, so it is searched as well.
    for (const auto& entry : fs::directory_iterator(root_)) {
        EXPECT_NE(entry.path().extension(), ".csv") << entry.path();
    }
    EXPECT_FALSE(fs::exists(project_ / "20250131_1500_bad_[2]_Station2" / "particle_trails.csv"));
}

// A bin below one minute is taken as one minute with one warning, as the screens' bin box
// takes it: the report and the joint report equal those of --bin 1.
TEST_F(Nemacli, BinBelowOneMinuteIsOneMinuteWithAWarning) {
    // A lapse of 5 minutes is longer than the one-minute bin, so the bin does not simply span the
    // whole recording.
    Acquisition("20250131_1405_a_[1]_Station1", 5);
    Acquisition("20250131_1410_b_[2]_Station2", 5);
    const std::vector<std::string> report{"report", "proj/20250131_1405_a_[1]_Station1"};
    const std::vector<std::string> joint{"joint", "proj", "20250131_1405_a_[1]_Station1",
                                         "20250131_1410_b_[2]_Station2"};
    // Everything but the lines that hold the time of writing (a report's second line, a
    // joint report's header): runs a second apart must still compare equal.
    const auto body = [](const fs::path& path) {
        auto lines = Lines(Slurp(path));
        const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
        std::erase_if(lines, [&](const std::string& l) { return std::regex_search(l, stamp); });
        return lines;
    };
    // The second member is the start of the report's path, to which "one.csv" or "low.csv" is
    // appended: the bare folder path for a report, and the installation folder with its closing
    // separator for a joint report.
    for (const auto& [command, written] :
         {std::pair{report, (project_ / "20250131_1405_a_[1]_Station1").string()},
          std::pair{joint, (root_ / "").string()}}) {
        auto args = command;
        args.insert(args.end(), {"--bin", "1", "--name", "one"});
        // Exactly 1 is still accepted without a warning; this run is the reference for the three
        // below.
        const Result one = Run(args);
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_TRUE(one.err.empty()) << one.err;
        for (const char* low : {"0", "-1", "0.4"}) {
            // Starts again from the bare command, or the options of the previous round would pile
            // up.
            args = command;
            args.insert(args.end(), {"--bin", low, "--name", "low"});
            const Result r = Run(args);
            ASSERT_EQ(r.status, 0) << command[0] << " --bin " << low << ": " << r.err;
            // Comparing the whole text shows that there is one warning only and that it quotes the
            // value as typed, such as 0.4.
            EXPECT_EQ(r.err, "nemacli " + command[0] + ": warning: --bin " + low +
                                 " is below 1 minute: 1 is used\n");
            EXPECT_EQ(body(written + "low.csv"), body(written + "one.csv"))
                << command[0] << " --bin " << low;
        }
    }
}

// The plate size keeps its decimals: every distance and speed scales with it. Hand-worked
// from the 35 mm report: 191 px of travel over 11 steps on 350 px.
TEST_F(Nemacli, PlateSizeKeepsItsDecimals) {
    Acquisition("20250131_1405_a_[1]_Station1");
    // The option takes the place of the 35 mm in training.dat. Cut to 42 the distance would be 191
    // * 42 / 350 = 22.92 mm, which the 23.06 below rules out.
    const Result r =
        Run({"report", "proj/20250131_1405_a_[1]_Station1", "--plate-mm", "42.25", "--name", "r"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(Slurp(project_ / "20250131_1405_a_[1]_Station1r.csv"));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[3], "\"Analysis area[mm]\";42.2"); // 42.25 in "0.0", ties to even
    // 191 px * 42.25 / 350 = 23.056 mm; / 11 steps = 2.096 mm/s.
    EXPECT_EQ(lines[6], "5;1;2.096;23.06;1.00;0.00; 95%[57/60]");
}

// An area training.dat cannot measure in names the file it came from.
TEST_F(Nemacli, BadAreaFromTrainingNamesTheFile) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    // Start and end are equal on both axes, so the area has no width to measure with.
    Put(acq / "training.dat", "xs 0\r\nxe 0\r\nys 0\r\nye 0\r\n");
    const Result r = Run({"report", acq.string(), "--name", "r"});
    EXPECT_EQ(r.status, 1);
    // The brackets name where the area came from: the file here, "option --area" when it was given
    // on the command line.
    EXPECT_EQ(r.err.rfind("nemacli report: analysed area 0 0 0 0 (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find((acq / "training.dat").string()), std::string::npos) << r.err;
}

// A folder where a file is expected is read as what it is: never a crash.
TEST_F(Nemacli, FoldersWhereFilesBelong) {
    const fs::path acq = Acquisition("20250131_1405_a_[1]_Station1");
    for (const char* name : {"setup.dat", "training.dat", "rundata.dat"}) {
        // The file has to go first, since a folder cannot be created under a name that a file
        // holds.
        fs::remove(acq / name);
        fs::create_directories(acq / name);
    }
    // These three files are optional for a report, so it is still made with status 0.
    Result r = Run({"report", acq.string(), "--name", "r"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The track file is required: a folder in its place ends with status 1 and a message naming
    // it.
    fs::remove(acq / "worm_trails.csv");
    fs::create_directories(acq / "worm_trails.csv");
    r = Run({"report", acq.string(), "--name", "r2"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("worm_trails.csv"), std::string::npos) << r.err;
}

TEST_F(Nemacli, Help) {
    for (const auto& args :
         {std::vector<std::string>{"--help"}, {"report", "--help"}, {"joint", "--help"}}) {
        const Result r = Run(args);
        // Requested help is a success and goes to standard output, unlike the messages about bad
        // options.
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage"), std::string::npos);
    }
}

TEST_F(Nemacli, MicrobeamReportFromSetup) {
    const fs::path acq = project_ / "20250131_1405_m_[1]_Station1";
    Put(acq / "setup.dat", "micro\r\n\r\n");
    // No worm_trails.csv is written: this kind of report needs only these results.
    Put(acq / "resmicro.txt", "0;m1 4\r\n10;m2 6\r\n");
    const Result r = Run({"report", acq.string(), "--name", "rep"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A microbeam report goes into the acquisition folder, where a tracking report is put beside
    // it.
    EXPECT_EQ(r.out, (acq / "rep.csv").string() + "\n");
    const auto lines = Lines(Slurp(acq / "rep.csv"));
    EXPECT_EQ(lines[0], "\"Report File [Microbeam Mode]\"");
    // Both results fall into the first bin and are added: 4 + 6 = 10.
    EXPECT_EQ(lines[6], "5;10");
}

TEST_F(Nemacli, WorkbenchJointReports) {
    Acquisition("20250131_1405_a_[1]_Station1", 5);
    Acquisition("20250131_1410_b_[2]_Station2", 1);
    Acquisition("20250131_1415_c_[3]_Station3", 5);
    // The folder and its other files stay, so only the tracks are missing.
    fs::remove(project_ / "20250131_1415_c_[3]_Station3" / "worm_trails.csv");

    Result r =
        Run({"joint", "proj", "20250131_1405_a_[1]_Station1", "20250131_1410_b_[2]_Station2",
             "20250131_1415_c_[3]_Station3", "--name", "j", "--area", "0", "700", "0", "700"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (root_ / "j.csv").string() + "\n");
    EXPECT_NE(r.err.find("Worm tracks file not found"), std::string::npos);
    auto lines = Lines(Slurp(root_ / "j.csv"));
    // Five heading lines and two rows: the third acquisition is named in a warning and left out,
    // and the status remains 0.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "\"Folder\";\"" + (root_ / "proj").string() + "\"");
    // The different lapses are listed once each in rising order, though the acquisitions came as 5
    // and 1.
    EXPECT_EQ(lines[2], "\"Acquisition Lapse[m]\";\" 1 & 5\"");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Acq_Name;Acq_Date;Acq_Time;#Particles;Average_speed[mm/s];"
                        "Motility_Score;[#AcquiredFrames]");
    // Each acquisition's own training.dat area (10 px/mm) wins over --area.
    EXPECT_EQ(lines[5], "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\";1;1.736;1.00; 19%[57/300]");
    // Date and time are cut from the start of the folder's name and the rest is the acquisition's
    // name. The lapse is this acquisition's own, hence 57 of 60 here and 57 of 300 in the row
    // above.
    EXPECT_EQ(lines[6], "\"b_[2]_Station2\";\"2025-01-31\";\"14:10\";1;1.736;1.00; 95%[57/60]");

    // The full form with turning: the turning column once, [#AcquiredFrames] last.
    r = Run({"joint", "proj", "20250131_1405_a_[1]_Station1", "20250131_1410_b_[2]_Station2",
             "--full", "--turning", "--name", "f"});
    ASSERT_EQ(r.status, 0) << r.err;
    lines = Lines(Slurp(root_ / "f.csv"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(
        lines[4],
        "Acq_Name;Acq_Date;Acq_Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/worm];"
        "Motility_Score;Rotation Index;Trajectory turning Rate[DeltaDegrees/mm];[#AcquiredFrames]");
    // The track is a straight line, so its turning rate is 0.00.
    EXPECT_EQ(
        lines[5],
        "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\"; 1;1.736;19.10;1.00;0.00;0.00; 19%[57/300]");

    // Fewer than two acquisitions: nothing.
    r = Run({"joint", "proj", "20250131_1405_a_[1]_Station1", "--name", "none"});
    // Too few acquisitions are not an error: no path is printed and no file is made.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(root_ / "none.csv"));
}

TEST_F(Nemacli, ScreenJointReport) {
    Acquisition("20250131_1405_a_[1]_Station1");
    const fs::path micro = project_ / "20250131_1410_m_[2]_Station2";
    // "micro" makes this a microbeam acquisition, so the joint report has to mix both kinds.
    Put(micro / "setup.dat", "micro\r\n\r\n");
    Put(micro / "resmicro.txt", "0;m1 4\r\n");

    Result r = Run({"joint", "proj", "20250131_1405_a_[1]_Station1", "20250131_1410_m_[2]_Station2",
                    "--screen", "--lapse", "3", "--chemo", "60", "--turning", "--name", "s"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --screen the joint report goes to the project folder instead of the installation
    // folder.
    EXPECT_EQ(r.out, (project_ / "s.csv").string() + "\n");
    const auto lines = Lines(Slurp(project_ / "s.csv"));
    // The heading shows --lapse and --chemo as given, 3 and 60%, while the rows use the
    // acquisition's own lapse (57 of 60) and the clamped spot size. At y 100 the left spot reaches
    // x 100 and 120, and the right one 220 to 300: 2 / 12 = 0.17 and 5 / 12 = 0.42. --turning adds
    // no column here, and the microbeam row holds only its sum.
    const std::vector<std::string> tail = {
        "\"Acquisition Lapse[m]\";\"3\"",
        "\"Chemotaxis ON: 2LR_Spots+1Bottom_Origin\";\"Circle_diameter:\";60%",
        "",
        "Acq_Name;Acq_Date;Acq_Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/"
        "worm];Motility_Score;"
        "Rotation Index;Detections_Left;Detections_Right;Detections_Origin;[#AcquiredFrames]",
        "",
        // Spots of 50 % (60 clamped): 2 of the 12 detections in the left spot, 5 in the right.
        "\"a_[1]_Station1\";\"2025-01-31\";\"14:05\"; 1;1.736;19.10;1.00;0.00;0.17;0.42;0.00; "
        "95%[57/60]",
        "\"m_[2]_Station2\";\"2025-01-31\";\"14:10\";4",
    };
    ASSERT_EQ(lines.size(), 9u);
    // The first two lines are left out of the comparison, which covers the remaining seven.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), tail);

    // One acquisition: its own report instead.
    r = Run({"joint", "proj", "20250131_1405_a_[1]_Station1", "--screen", "--name", "one"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unlike the joint form without --screen, which writes nothing for one acquisition, this falls
    // back to the tracking report beside the folder.
    EXPECT_EQ(r.out, (project_ / "20250131_1405_a_[1]_Station1one.csv").string() + "\n");
}

} // namespace
