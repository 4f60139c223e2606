#pragma once
// A scratch acquisition folder per test, and small writers for its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analysis_settings.h"
#include "tests/support/temp_dir.h"

namespace nd::analysis::testing {

// One track row: FRAME;ID;X;Y;LOST_COUNT;#PIX;X_SIZE;Y_SIZE;SHAPE.
struct Row {
    int frame, id, x, y, lost = 0, shape = 0;
};

class AcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes worm_trails.csv with its header line and CR LF line ends.
    void WriteTracks(const std::vector<Row>& rows);
    void WriteTracksText(const std::string& text);
    void WriteFile(const std::string& name, const std::string& text);
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // Area 0..350 x 0..350 on a 35 mm plate: 10 pixels per millimetre.
    AnalysisSettings Settings() const;

    nd::testing::TempDir temp_{"analysis"};
    std::filesystem::path root_;    // installation folder
    std::filesystem::path project_; // root/proj
    std::filesystem::path acq_;     // root/proj/20250131_1405_a_[1]_Station1
};

// Lines of a CR LF text (a last line end adds no empty line).
std::vector<std::string> Lines(const std::string& text);

} // namespace nd::analysis::testing
