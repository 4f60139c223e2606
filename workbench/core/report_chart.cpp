/*
 * Turns the block table of a finished report into an SVG page of small line charts, two to a row.
 * WriteReportChart drives the work: it loads the report as text, has ReadReportChart cut the table
 * into one list of times and one list of values per measure, and saves what ReportChartSvg draws
 * from them. The spacer and decimal separator must be those the report was written with, since
 * neither is detected from the text. A failure to read, parse or save comes back as the error of
 * the returned Expected.
 */
#include "workbench/core/report_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/report_text.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::workbench {

namespace {

// Cuts at the whole spacer and keeps empty fields: "a;;b" gives "a", "" and "b", and an empty line
// still gives one field. The spacer must not be empty, or find would match at the same spot
// forever; WriteReportChart puts ";" in place of an empty one.
std::vector<std::string> Split(const std::string& line, const std::string& spacer) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = line.find(spacer, start)) != std::string::npos;
         start = at + spacer.size()) {
        out.push_back(line.substr(start, at - start));
    }
    out.push_back(line.substr(start));
    return out;
}

// Works character by character, so the "&" of an entity just added is not escaped again.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

// A tick value in its shortest plain form with "." (SVG is read by browsers, not by locales).
std::string Tick(double v) {
    // Rounding to thousandths first drops the tail the 1.1 headroom factor can leave, so 0.3 * 1.1
    // is shown as 0.33.
    return util::FormatShortest(std::round(v * 1000) / 1000, '.');
}

} // namespace

util::Expected<ReportChart> ReadReportChart(const std::string& text, const std::string& spacer,
                                            char decimal) {
    ReportChart chart;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
        std::string l = text.substr(start, at - start);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    // The name is taken from the third line, less its first and last character. If it ends up
    // empty, WriteReportChart falls back to the acquisition path in the settings.
    if (lines.size() > 2)
        chart.acquisition = analysis::FolderNameOf(
            lines[2].size() > 2 ? lines[2].substr(1, lines[2].size() - 2) : "");
    size_t header = 0;
    // rfind from position 0 tests just the start of the line, and the spacer after "Time" keeps
    // out lines where longer text begins with that word.
    while (header < lines.size() && lines[header].rfind("Time" + spacer, 0) != 0)
        ++header;
    if (header == lines.size())
        return util::MakeError("no block table (a line starting with \"Time\")");
    const auto names = Split(lines[header], spacer);
    struct Wanted {
        const char* column;
        const char* title;
        const char* unit;
    };
    // The order here is the order of the charts, whatever the order of the columns in the report.
    const Wanted wanted[] = {{"#Particles", "Animals", "animals"},
                             {"Average_speed[mm/s]", "Mean speed", "mm/s"},
                             {"Motility_Score", "Motility score", "score (0-1)"},
                             {"Detections_Left", "Chemotaxis: left spot", "share of detections"},
                             {"Detections_Right", "Chemotaxis: right spot", "share of detections"},
                             {"Detections_Origin", "Chemotaxis: origin", "share of detections"}};
    std::vector<int> columns;
    for (const auto& w : wanted) {
        // A measure the report lacks is left out of both lists, so columns[s] stays the column of
        // chart.series[s].
        const auto it = std::find(names.begin(), names.end(), w.column);
        if (it == names.end())
            continue;
        columns.push_back(static_cast<int>(it - names.begin()));
        chart.series.push_back({w.title, w.unit, {}});
    }
    // The decimal separator becomes "." before the number is read: with a decimal of ",", the
    // field "0,25" is read as 0.25.
    const auto number = [decimal](std::string field) {
        std::replace(field.begin(), field.end(), decimal, '.');
        return util::LeadingNumber(field);
    };
    // The first empty line ends the table, so whatever follows it in the report is not charted.
    for (size_t i = header + 1; i < lines.size() && !lines[i].empty(); ++i) {
        const auto fields = Split(lines[i], spacer);
        chart.minutes.push_back(number(fields[0]));
        for (size_t s = 0; s < columns.size(); ++s) {
            const size_t c = static_cast<size_t>(columns[s]);
            // A row that is too short gets 0, which keeps each series as long as minutes;
            // ReportChartSvg indexes both with the same i.
            chart.series[s].values.push_back(c < fields.size() ? number(fields[c]) : 0);
        }
    }
    return chart;
}

std::string ReportChartSvg(const ReportChart& chart) {
    const int w = 360, h = 220, left = 60, top = 40, plotW = 270, plotH = 130, cols = 2;
    // Rounds up: three series need (3 + 1) / 2 = 2 rows, which makes the picture 40 + 2 * 220 =
    // 480 high.
    const int rows = static_cast<int>((chart.series.size() + cols - 1) / cols);
    const int width = cols * w, height = 40 + rows * h;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
                      "xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" "
                      "height=\"100%\" fill=\"white\"/>\n"
                      "<text x=\"10\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" +
                      Escape(chart.acquisition) + "</text>\n";
    double maxT = 0;
    for (double t : chart.minutes)
        maxT = std::max(maxT, t);
    // With no blocks, or none later than 0, a scale of 1 avoids dividing by zero below.
    if (maxT <= 0)
        maxT = 1;
    for (size_t s = 0; s < chart.series.size(); ++s) {
        const auto& series = chart.series[s];
        // Top left corner of the plot area. Series 3 sits in column 1 of row 1, so ox = 360 + 60 =
        // 420 and oy = 40 + 220 + 40 = 300.
        const int ox = static_cast<int>(s % cols) * w + left,
                  oy = 40 + static_cast<int>(s / cols) * h + top;
        double maxV = 0;
        for (double v : series.values)
            maxV = std::max(maxV, v);
        if (maxV <= 0)
            maxV = 1;
        // Leaves headroom above the highest point: a maximum of 10 gives an axis up to 11.
        maxV *= 1.1;
        svg += "<g>\n<text x=\"" + std::to_string(ox) + "\" y=\"" + std::to_string(oy - 14) +
               "\" font-weight=\"bold\">" + Escape(series.title) + "</text>\n";
        svg += "<line x1=\"" + std::to_string(ox) + "\" y1=\"" + std::to_string(oy + plotH) +
               "\" x2=\"" + std::to_string(ox + plotW) + "\" y2=\"" + std::to_string(oy + plotH) +
               "\" stroke=\"black\"/>\n";
        svg += "<line x1=\"" + std::to_string(ox) + "\" y1=\"" + std::to_string(oy) + "\" x2=\"" +
               std::to_string(ox) + "\" y2=\"" + std::to_string(oy + plotH) +
               "\" stroke=\"black\"/>\n";
        svg += "<text x=\"" + std::to_string(ox - 4) + "\" y=\"" + std::to_string(oy + 4) +
               "\" text-anchor=\"end\">" + Tick(maxV) + "</text>\n<text x=\"" +
               std::to_string(ox - 4) + "\" y=\"" + std::to_string(oy + plotH) +
               "\" text-anchor=\"end\">0</text>\n";
        svg += "<text x=\"" + std::to_string(ox + plotW) + "\" y=\"" +
               std::to_string(oy + plotH + 14) + "\" text-anchor=\"end\">" + Tick(maxT) +
               "</text>\n<text x=\"" + std::to_string(ox + plotW / 2) + "\" y=\"" +
               std::to_string(oy + plotH + 28) + "\" text-anchor=\"middle\">Time [min]</text>\n";
        svg += "<text transform=\"translate(" + std::to_string(ox - 40) + "," +
               std::to_string(oy + plotH / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
               Escape(series.unit) + "</text>\n";
        std::string points;
        for (size_t i = 0; i < series.values.size(); ++i) {
            // SVG's y grows downwards, so the value is subtracted from the base line. In the first
            // chart (ox 60, oy 80), minute 5 of 10 with value 10 on an axis to 11 lands at x = 60
            // + 135 = 195 and y = 210 - 118.2 = 91.8.
            const double x = ox + chart.minutes[i] / maxT * plotW,
                         y = oy + plotH - series.values[i] / maxV * plotH;
            points += (i ? " " : "") + Num(x) + "," + Num(y);
            svg +=
                "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"3\" fill=\"#3f48cc\"/>\n";
        }
        svg += "<polyline fill=\"none\" stroke=\"#3f48cc\" stroke-width=\"2\" points=\"" + points +
               "\"/>\n</g>\n";
    }
    return svg + "</svg>\n";
}

util::Expected<std::string> WriteReportChart(const std::string& reportPath,
                                             const analysis::AnalysisSettings& settings) {
    auto text = util::ReadFile(util::PathFromUtf8(reportPath));
    if (!text)
        return util::MakeError(text.error());
    auto chart = ReadReportChart(*text, settings.Spacer.empty() ? ";" : settings.Spacer,
                                 util::SystemDecimalSeparator());
    if (!chart)
        return util::MakeError(reportPath + ": " + chart.error());
    if (chart->acquisition.empty())
        chart->acquisition = analysis::FolderNameOf(settings.AcquisitionPath);
    std::string path = reportPath;
    // The match is case-sensitive: "run.csv" becomes "run.svg", but "run.CSV" becomes
    // "run.CSV.svg".
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0)
        path.resize(path.size() - 4);
    path += ".svg";
    if (auto written = util::WriteFileAtomic(util::PathFromUtf8(path), ReportChartSvg(*chart));
        !written) {
        return util::MakeError(written.error());
    }
    return path;
}

} // namespace nd::workbench
