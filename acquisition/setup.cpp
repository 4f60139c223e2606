/*
 * Keeps the analysis set-up in the shared ScreenState and works out the geometry of the plate and
 * its spots. The menu handlers change the state and then call notify() so that the window can
 * mirror it. Toggling chemotaxis or applying its frame also writes setup.dat, whereas loading
 * reads it back without saving. The plate slider goes through the parameter panel, which holds the
 * window's edges.
 */
#include "acquisition/setup.h"

#include <cmath>

#include "device/device.h"
#include "store/setup_file.h"
#include "util/numbers.h"

namespace nd::acquisition {

namespace {

double Round(double v) {
    return util::RoundHalfEven(v);
}

} // namespace

std::vector<std::pair<int, int>> SpotOutline(const training::PlateWindow& win, double p) {
    std::vector<std::pair<int, int>> out;
    // The percentage applies to each side of the window separately, so a window that is not square
    // gives elliptical spots.
    const double w = Round((win.xe - win.xs) * p / 100), h = Round((win.ye - win.ys) * p / 100);
    // The left and right spots touch the side edges at mid-height, and the third touches the
    // bottom edge. For a window of 100..900 both ways and 35 percent, w and h are 280 and the
    // centres are (240,500), (760,500) and (500,760).
    const std::pair<double, double> centres[] = {
        {Round(win.xs + w / 2), Round(win.ys + (win.ye - win.ys) / 2)},
        {Round(win.xe - w / 2), Round(win.ys + (win.ye - win.ys) / 2)},
        {Round(win.xs + (win.xe - win.xs) / 2), Round(win.ye - h / 2)},
    };
    for (const auto& [cx, cy] : centres) {
        const double x1 = Round(cx - w / 2), x2 = Round(cx + w / 2);
        const double y1 = Round(cy - h / 2), y2 = Round(cy + h / 2);
        const double W = x2 - x1, H = y2 - y1;
        // A size of 0 percent ends here, before the division by H below.
        if (H <= 0) {
            continue;
        }
        for (int row = 0; row <= static_cast<int>(H); ++row) {
            // Half the width of the spot in this row: the chord of a circle of diameter H, rounded
            // and then scaled by W / H. It is 0 in the first and last rows, where both pixels
            // coincide, and with H = 280 it reaches W / 2 at row 140.
            const double half =
                Round(std::sqrt(std::fabs((H / 2) * (H / 2) - (H / 2 - row) * (H / 2 - row)))) * W /
                H;
            const int y = static_cast<int>(y1) + row;
            out.emplace_back(static_cast<int>(Round(x1 + W / 2 - half)), y);
            out.emplace_back(static_cast<int>(Round(x1 + W / 2 + half)), y);
        }
    }
    return out;
}

training::PlateWindow ResizedPlateWindow(const training::PlateWindow& win, double value) {
    // The centre is rounded to whole pixels, so resizing an already resized window again does not
    // shift it.
    const double cx = Round((win.xe - win.xs) / 2 + win.xs);
    const double cy = Round((win.ye - win.ys) / 2 + win.ys);
    const double w = Round(value * 1.01), h = Round(value * 0.99);
    // With the centre at (500,500) and value 800, w is 808 and h is 792, giving 96..904 across and
    // 104..896 down.
    return {cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2};
}

int PlateSliderValue(const training::PlateWindow& win) {
    // Inverts the width factor of ResizedPlateWindow and ignores the height: a width of 808 gives
    // 800.
    return static_cast<int>(Round((win.xe - win.xs) / 1.01));
}

void SetupController::chooseMode(bool microbeam) {
    ctx_.state.microbeam = microbeam;
    ctx_.state.silhouetteVisible = !microbeam;
    // Announced before the reconnection, so the page can show the new mode first.
    ctx_.notify();
    ctx_.device.connectDevice(1, ctx_.address(), ctx_.state.lightLevel);
}

void SetupController::toggleChemotaxis() {
    auto& s = ctx_.state;
    s.chemoOn = !s.chemoOn;
    s.chemoSetupVisible = s.chemoOn;
    if (!s.chemoOn) {
        s.chemoFrameVisible = false;
        s.spotsPercent = -1;
    } else if (s.hspotLayout) {
        s.spotsPercent =
            static_cast<int>(util::RoundHalfEven(util::LeadingNumber(s.circleSizeText)));
    }
    ctx_.notify();
    saveSetup(ctx_.installFolder);
}

void SetupController::toggleChemoFrame() {
    ctx_.state.chemoFrameVisible = !ctx_.state.chemoFrameVisible;
    ctx_.notify();
}

void SetupController::applyChemoFrame() {
    saveSetup(ctx_.installFolder);
    ctx_.state.chemoFrameVisible = false;
    ctx_.notify();
}

void SetupController::circleSizeKey(const std::string& textBeforeKey) {
    ctx_.state.spotsPercent =
        static_cast<int>(util::RoundHalfEven(util::LeadingNumber(textBeforeKey)));
    ctx_.notify();
}

void SetupController::setCircleSizeText(std::string text) {
    // Neither redraws nor saves: the text reaches the file at the next saveSetup.
    ctx_.state.circleSizeText = std::move(text);
}

void SetupController::parseChemoMenu(const std::string& text) {
    auto& s = ctx_.state;
    s.chemoOn = !text.empty();
    s.chemoSetupVisible = s.chemoOn;
    if (!s.chemoOn) {
        s.chemoFrameVisible = false;
        s.spotsPercent = -1;
    }
    // Unlike toggleChemotaxis, switching on here does not set `spotsPercent`, and the file is not
    // written.
    ctx_.notify();
}

void SetupController::saveSetup(const std::string& folder) const {
    const auto& s = ctx_.state;
    // Write errors are not the operator's concern here: the file is a convenience copy.
    (void)store::SaveSetup(folder, {s.microbeam, s.chemoOn, s.hspotLayout, s.circleSizeText});
}

bool SetupController::loadSetup(const std::string& folder) {
    const auto info = store::LoadSetup(folder);
    // Without this line in the file, the current chemotaxis state stays. The mode is not applied
    // either; that is left to the caller.
    if (info.chemoLine) {
        parseChemoMenu(*info.chemoLine);
    }
    return info.microbeam;
}

void SetupController::plateSlider(int value) {
    // Stored even before a connection, when the plate window itself must stay unchanged.
    ctx_.state.plateSliderValue = value;
    if (ctx_.state.connectMode < 1) {
        ctx_.notify();
        return;
    }
    const auto w = ResizedPlateWindow(params_.window(), value);
    // A copy of all fields is edited and set back whole, so the fields other than the four edges
    // keep their texts.
    auto fields = params_.fields();
    fields[training::xs] = util::FormatShortest(w.xs, '.');
    fields[training::xe] = util::FormatShortest(w.xe, '.');
    fields[training::ys] = util::FormatShortest(w.ys, '.');
    fields[training::ye] = util::FormatShortest(w.ye, '.');
    params_.setTexts(fields);
    ctx_.notify();
}

} // namespace nd::acquisition
