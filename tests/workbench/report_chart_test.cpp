/*
 * Reads a report text into chart data and draws that data as SVG, checking values at both stages.
 * The sample uses a decimal comma and semicolons, so a mix-up between the two separators would
 * show in the numbers.
 */
#include "workbench/core/report_chart.h"

#include <gtest/gtest.h>

namespace nd::workbench {
namespace {

// A report written with a decimal comma and the chemotaxis columns.
const char kReport[] =
    "\"Report File\"\r\n\"2025/01/31 14:05:00\"\r\n\"C:\\nd\\proj\\20250131_1400_a&b_s1\"\r\n"
    "\"Analysis area[mm]\";35,0\r\n\r\n"
    "Time;#Particles;Average_speed[mm/s];Travelled_Distance[mm/part];Motility_Score;Rotation_index;"
    "Detections_Left;Detections_Right;Detections_Origin;[#AcquiredFrames]\r\n"
    "1;12;0,105;4,85;0,64;5,46;0,25;0,5;0,125; UNKNOWN\r\n"
    "2;11;0,09;3,1;0,5;4,2;0,3;0,45;0,1; UNKNOWN\r\n"
    "\r\n\r\nParticle trails:\r\n#block0\r\n#id;distance[mm]\r\n28;8,19\r\n";

TEST(ReportChart, ReadsTheBlockTableAndDrawsOneChartPerMeasure) {
    auto chart = ReadReportChart(kReport, ";", ',');
    ASSERT_TRUE(chart.ok()) << chart.error();
    // The name is the last component of the path in the report's third line.
    EXPECT_EQ(chart->acquisition, "20250131_1400_a&b_s1");
    EXPECT_EQ(chart->minutes, (std::vector<double>{1, 2}));
    // Nine columns follow Time but only six series come out: index 1 holds the speed and index 4
    // Detections_Right.
    ASSERT_EQ(chart->series.size(), 6u);
    EXPECT_EQ(chart->series[0].values, (std::vector<double>{12, 11}));
    EXPECT_EQ(chart->series[1].values, (std::vector<double>{0.105, 0.09}));
    EXPECT_EQ(chart->series[2].unit, "score (0-1)");
    EXPECT_EQ(chart->series[4].values, (std::vector<double>{0.5, 0.45}));

    const std::string svg = ReportChartSvg(*chart);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("20250131_1400_a&amp;b_s1"), std::string::npos) << "names are escaped";
    EXPECT_NE(svg.find(">mm/s</text>"), std::string::npos);
    EXPECT_NE(svg.find("Time [min]"), std::string::npos);
    // Coordinates are "x,y" pairs with '.' decimals: no decimal comma slips in.
    const size_t points = svg.find("points=\"");
    ASSERT_NE(points, std::string::npos);
    // The 8 skips the characters of points=" so that the list runs up to the closing quote.
    const std::string list = svg.substr(points + 8, svg.find('"', points + 8) - points - 8);
    // Two minutes make two points with one comma each; a decimal comma would raise the count.
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 2);

    EXPECT_FALSE(ReadReportChart("no table\r\n", ";", '.').ok());
}

} // namespace
} // namespace nd::workbench
