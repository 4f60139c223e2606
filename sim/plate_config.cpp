/*
 * Supplies the eight station setups and overlays text settings on them. The loader reads a whole
 * file into memory and hands it to the parser, which walks it line by line, with a section header
 * choosing the station that the following keys write to. Edits go to a working copy that replaces
 * the caller's set only after the last line has passed, so the first error leaves the caller's
 * plates untouched. Stations and keys the text doesn't mention keep whatever the caller passed in.
 */
#include "plate_config.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace nd::sim {

PlateSet defaultPlates() {
    PlateSet p;
    // Values are positional, in the order PlateConfig declares its fields, so a field inserted
    // there shifts these rows. The list stops at spotPct, which leaves lengthSpread at its default
    // of 0.15.
    p[0] = {"20 crawling", 20, 0, 0, 1.0, 0.15, false, 10.0, 0.0, 0, 0.7, 35};
    p[1] = {"50 crawling", 50, 0, 0, 1.0, 0.15, false, 10.0, 0.0, 0, 0.7, 35};
    p[2] = {"100 crawling, dense", 100, 0, 0, 1.0, 0.15, false, 10.0, 0.0, 0, 0.7, 35};
    const char* mixed = "mixed: 15 crawling, 5 paralysed, 5 dead";
    p[3] = {mixed, 15, 5, 5, 1.0, 0.15, false, 10.0, 0.0, 0, 0.7, 35};
    p[4] = {"chemotaxis towards the right", 60, 0, 0, 1.0, 0.18, true, 10.0, 0.0, 0, 0.7, 35};
    p[5] = {"empty", 0, 0, 0, 1.0, 0.15, false, 10.0, 0.0, 0, 0.7, 35};
    p[6] = {"30 slow", 30, 0, 0, 0.9, 0.06, false, 10.0, 0.0, 0, 0.7, 35};
    p[7] = {"10 large and fast", 10, 0, 0, 1.25, 0.3, false, 10.0, 0.0, 0, 0.7, 35};
    return p;
}

namespace {

// Strips "\r" as well because files are read in binary mode, where CRLF line ends keep it after
// getline.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The whole string must be consumed: "12" passes, while "12x", "+5" and an empty string fail.
bool toInt(const std::string& s, int& out) {
    const auto* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

bool toDouble(const std::string& s, double& out) {
    // from_chars for double is locale-independent, which a plate file needs to be.
    const auto* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

} // namespace

util::Status parsePlateText(const std::string& text, const std::string& origin, PlateSet& plates) {
    PlateSet result = plates;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Points into `result`, a fixed-size array, so it stays valid throughout the loop.
    PlateConfig* current = nullptr;
    // Captures lineNo by reference, so a message carries the line being read when it is called.
    auto fail = [&](const std::string& why) -> util::Status {
        return util::MakeError(origin + ", line " + std::to_string(lineNo) + ": " + why);
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // The cut comes before any other parsing, so a value, even a name, can't contain "#".
        const auto hash = raw.find('#');
        const std::string line = trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            int n = 0;
            // The prefix is 9 characters and the bracket 1: "[station 3]" has 11, so substr(9, 1)
            // gives "3". The first two tests guarantee at least 10 characters, which keeps size()
            // - 10 from wrapping; keep them first.
            if (line.back() != ']' || line.rfind("[station ", 0) != 0 ||
                !toInt(trim(line.substr(9, line.size() - 10)), n))
                return fail("expected a section \"[station N]\", found \"" + line + "\"");
            if (n < 1 || n > kStationCount)
                return fail("station " + std::to_string(n) + " is outside 1..8");
            // A repeated section continues the earlier one rather than resetting it, and for a
            // repeated key the last value wins.
            current = &result[static_cast<std::size_t>(n - 1)];
            continue;
        }
        // Only the first "=" splits the line, so a name may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected \"key = value\", found \"" + line + "\"");
        if (!current)
            return fail("\"" + line + "\" comes before any \"[station N]\" section");
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        auto count = [&](int& field) -> util::Status {
            int v = 0;
            if (!toInt(value, v) || v < 0 || v > 2000)
                return fail(key + " must be a whole number 0..2000, not \"" + value + "\"");
            field = v;
            return {};
        };
        auto positive = [&](double& field, double hi) -> util::Status {
            double v = 0;
            // Written as !(v > 0) so that NaN, which from_chars can produce, is rejected too.
            if (!toDouble(value, v) || !(v > 0) || v > hi)
                return fail(key + " must be a number above 0 and at most " +
                            std::to_string(static_cast<int>(hi)) + ", not \"" + value + "\"");
            field = v;
            return {};
        };
        util::Status ok;
        if (key == "name")
            current->name = value;
        else if (key == "worms")
            ok = count(current->worms);
        else if (key == "paralysed")
            ok = count(current->paralysed);
        else if (key == "dead")
            ok = count(current->dead);
        else if (key == "length_mm")
            ok = positive(current->lengthMm, 5);
        else if (key == "length_spread") {
            double v = -1;
            if (!toDouble(value, v) || !(v >= 0) || v > 0.5)
                return fail("length_spread must be a fraction 0..0.5, not \"" + value + "\"");
            current->lengthSpread = v;
        } else if (key == "speed_mm_s")
            ok = positive(current->speedMmS, 5);
        else if (key == "chemotaxis") {
            if (value != "0" && value != "1")
                return fail("chemotaxis must be 0 or 1, not \"" + value + "\"");
            current->chemotaxis = value == "1";
        } else if (key == "target_mm") {
            const auto comma = value.find(',');
            double x = 0, y = 0;
            if (comma == std::string::npos || !toDouble(trim(value.substr(0, comma)), x) ||
                !toDouble(trim(value.substr(comma + 1)), y) || x * x + y * y > 17.0 * 17.0)
                return fail("target_mm must be \"x,y\" in mm within 17 mm of the centre, not \"" +
                            value + "\"");
            current->targetXMm = x;
            current->targetYMm = y;
        } else if (key == "assay") {
            if (value == "none")
                current->assaySide = 0;
            else if (value == "left")
                current->assaySide = -1;
            else if (value == "right")
                current->assaySide = 1;
            else
                return fail("assay must be none, left or right, not \"" + value + "\"");
        } else if (key == "gather") {
            double v = 0;
            if (!toDouble(value, v) || !(v >= 0) || v > 1)
                return fail("gather must be a share from 0 to 1, not \"" + value + "\"");
            current->gatherShare = v;
        } else if (key == "spot_pct") {
            int v = 0;
            if (!toInt(value, v) || v < 1 || v > 50)
                return fail("spot_pct must be a whole number 1..50, not \"" + value + "\"");
            current->spotPct = v;
        } else
            return fail("unknown key \"" + key + "\"");
        // Failures from count and positive surface here; the other branches return theirs
        // directly.
        if (!ok)
            return ok;
    }
    plates = result;
    return {};
}

util::Status loadPlateFile(const std::string& path, PlateSet& plates) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return util::MakeError(path + ": cannot be opened");
    std::ostringstream ss;
    // An empty file yields empty text, which parses successfully and changes nothing.
    ss << f.rdbuf();
    return parsePlateText(ss.str(), path, plates);
}

} // namespace nd::sim
