/*
 * Gives an analysis test a scratch project with one acquisition folder, and writes and reads the
 * files in it. SetUp makes the folder before a test body runs, the writers put raw text there, and
 * Settings points the code under test at the same folder. The decimal separator is state of the
 * whole process, so it is set to a point both before and after a test.
 */
#include "analysis_fixture.h"

#include <fstream>
#include <sstream>

#include "util/numbers.h"
#include "util/text_file.h"

namespace nd::analysis::testing {

namespace fs = std::filesystem;

void AcquisitionTest::SetUp() {
    util::SetSystemDecimalSeparator('.');
    root_ = temp_.path();
    project_ = root_ / "proj";
    acq_ = project_ / "20250131_1405_a_[1]_Station1";
    fs::create_directories(acq_);
}

void AcquisitionTest::TearDown() {
    util::SetSystemDecimalSeparator('.');
}

// The last size columns are fixed at 30;6;6, as Row carries no values for them.
void AcquisitionTest::WriteTracks(const std::vector<Row>& rows) {
    std::string text = "FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE\r\n";
    for (const Row& r : rows) {
        text += std::to_string(r.frame) + ";" + std::to_string(r.id) + ";" + std::to_string(r.x) +
                ";" + std::to_string(r.y) + ";" + std::to_string(r.lost) + ";30;6;6;" +
                std::to_string(r.shape) + "\r\n";
    }
    WriteTracksText(text);
}

void AcquisitionTest::WriteTracksText(const std::string& text) {
    WriteFile("worm_trails.csv", text);
}

// Binary mode keeps the CR LF line ends as given on every platform.
void AcquisitionTest::WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(acq_ / name, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string.
std::string AcquisitionTest::ReadFile(const std::string& name) const {
    std::ifstream in(acq_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool AcquisitionTest::Exists(const std::string& name) const {
    return fs::exists(acq_ / name);
}

AnalysisSettings AcquisitionTest::Settings() const {
    AnalysisSettings s;
    s.AcquisitionPath = acq_.string();
    s.ProgramPath = root_.string();
    s.BinMinutes = 5;
    s.AreaX1 = 0;
    s.AreaX2 = 350;
    s.AreaY1 = 0;
    s.AreaY2 = 350;
    s.PlateSizeMm = 35;
    s.PxPerMmX = 10;
    s.PxPerMmY = 10;
    s.ReportName = "report20250131_150203";
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    return util::SplitLines(text);
}

} // namespace nd::analysis::testing
