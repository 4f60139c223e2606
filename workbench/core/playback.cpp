/*
 * Replays the loaded acquisition in the viewer and works out its figures. For mode 0, plotResults
 * draws the tracks frame by frame and then goes through the same track file again for the figures,
 * the histogram and the BMP sequence; otherwise it steps through the microbeam blocks. The loops
 * share c_.busy: each pass sets it, pumps window events as it goes and ends when the flag has been
 * cleared. exportBmp stands apart and saves the scene the viewer holds at that moment.
 */
#include "workbench/core/playback.h"

#include <filesystem>
#include <fstream>

#include "analysis/analysis_settings.h"
#include "analysis/microbeam_table.h"
#include "tracking/detection_files.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::workbench {

namespace fs = std::filesystem;

void Playback::plotResults() {
    c_.monitor = false;
    // The same button starts and stops. A press that arrives through the event pump of a running
    // job re-enters here, clears the flag and starts nothing; the running loop sees it at its next
    // test.
    if (c_.busy) {
        c_.busy = false;
        return;
    }
    if (c_.acquisitionFolder.empty())
        return;
    ++c_.plotsStarted;
    // Emptied first, so a plot that fails early does not leave the figures of the previous one on
    // show.
    c_.view.figures = ResultFigures{};
    c_.view.exportBmpVisible = true;
    if (Exists(util::JoinPath(c_.acquisitionFolder, tracking::kImageFile))) {
        c_.showMessage("Checking bad files...");
        auto filtered = FilterBadFrames(c_.acquisitionFolder, false, c_.filterServices(false));
        c_.showMessage("Done");
        c_.clock.wait(25);
        c_.hideMessage();
        if (!filtered || filtered->takenOut.empty())
            c_.clock.wait(100);
    }
    if (c_.view.mode == 0) {
        // Kept in a member so that both passes read the same file, even if the choice in the
        // window changes while events are pumped.
        trackFile_ = c_.trackFile();
        if (trackFile_.empty())
            return;
        trackPlayback();
        c_.view.plotCaption = "Calculating Results";
        c_.notify();
        // A stop during the playback cuts only the drawing short: this pass sets busy again and
        // still calculates, and a further stop is needed to end it.
        resultsPass();
        c_.view.plotCaption = "Plot Results";
    } else {
        c_.view.histogram.reset();
        if (c_.view.bmpSequence) {
            std::error_code ec;
            fs::create_directories(util::PathFromUtf8(util::JoinPath(c_.acquisitionFolder, "bmp")),
                                   ec);
        }
        microbeamPlayback();
    }
    c_.notify();
}

void Playback::trackPlayback() {
    // One empty picture is drawn here and the frame pictures are left out below, so only the
    // tracks change from frame to frame.
    if (c_.view.whiteBackground) {
        c_.drawPicture("");
        c_.view.viewer.outlineBlack = true;
    }
    c_.view.progress = 0;
    c_.view.progressVisible = true;
    c_.busy = true;
    c_.view.nfile = "1";
    const std::string& file = trackFile_;
    if (!Exists(file)) {
        c_.dialogs.tell("Track File not found!. Please Reprocess images");
        return;
    }
    auto tables = ReadPlaybackTables(file, c_.view.singleAnimal, [this] { return c_.busy; });
    if (!tables) {
        c_.dialogs.tell(tables.error());
        c_.busy = false;
        return;
    }
    if (tables->tooLong) {
        c_.busy = false;
        return;
    }
    // The id list only grows, and ids already listed keep their tick. With 3 entries and a maxId
    // of 5, the entries "3", "4" and "5" are added, all selected. It is filled up before the track
    // choice is read.
    while (static_cast<int>(c_.view.idEntries.size()) <= tables->maxId) {
        c_.view.idEntries.push_back(std::to_string(c_.view.idEntries.size()));
        c_.view.idSelected.push_back(true);
    }
    const TrackChoice choice = c_.trackChoice(true);
    for (int f = 0; f <= tables->maxFrame; ++f) {
        c_.view.progress = f;
        const std::string frame =
            util::JoinPath(c_.acquisitionFolder, "img", c_.frameStem + std::to_string(f) + ".jpg");
        // A frame without an image file leaves the previous picture and lines standing, while
        // progress still moves on.
        if (Exists(frame)) {
            if (!c_.view.whiteBackground)
                c_.drawPicture(frame);
            // DrawTracksUpTo draws the whole history up to f, so the lines of the frame before
            // must go first or they would pile up.
            c_.view.viewer.lines.clear();
            c_.view.viewer.texts.clear();
            DrawTracksUpTo(*tables, f, choice, c_.view.viewer.lines, c_.view.viewer.texts);
        }
        if (c_.view.chemotaxis && c_.view.chemoLayout == 0)
            c_.drawSpots();
        c_.notify();
        c_.clock.pumpEvents();
        if (!c_.busy)
            break;
    }
    c_.view.motilityCaption = "Motility Score";
}

void Playback::resultsPass() {
    c_.view.progress = 0;
    c_.busy = true;
    if (!Exists(util::JoinPath(c_.acquisitionFolder, "training.dat"))) {
        c_.dialogs.tell("Training file not found");
        c_.busy = false;
        return;
    }
    if (c_.view.bmpSequence) {
        std::error_code ec;
        fs::create_directories(util::PathFromUtf8(util::JoinPath(c_.acquisitionFolder, "bmp")), ec);
    }
    c_.readParams(c_.acquisitionFolder);
    const double mm = c_.plateSizeChecked();
    // Pixels per millimetre along each axis, from the fields as they stand after readParams: x1 =
    // 100, x2 = 600 and a 50 mm plate give 500 / 50 = 10. The division relies on a plate size that
    // is not zero.
    const double pxX = (util::LeadingNumber(c_.view.x2) - util::LeadingNumber(c_.view.x1)) / mm;
    const double pxY = (util::LeadingNumber(c_.view.y2) - util::LeadingNumber(c_.view.y1)) / mm;
    std::ifstream in(util::PathFromUtf8(trackFile_), std::ios::binary);
    if (!in) {
        c_.dialogs.tell(analysis::kTrackFileMissing);
        c_.busy = false;
        return;
    }
    c_.view.nfile = "1";
    ResultsPass pass(pxX, pxY, c_.view.singleAnimal, util::SystemDecimalSeparator());
    // Never cleared during the pass, so each saved picture shows the movement gathered so far.
    ViewerScene trail; // Picture2: the trail picture of the BMP sequence
    trail.outline = false;
    int lastSaved = -1;
    std::string line;
    // The first line is read and dropped; rows are taken from the second line on.
    std::getline(in, line);
    int shownFrame = 1;
    while (c_.busy && std::getline(in, line)) {
        if (const auto taken = pass.row(line); !taken) {
            c_.dialogs.tell(taken.error());
            c_.busy = false;
            return;
        }
        c_.view.nfile = std::to_string(pass.frame());
        if (c_.view.bmpSequence && !pass.movedLines().empty() && c_.hooks.saveScene) {
            for (const auto& l : pass.movedLines())
                trail.lines.push_back(l);
            // Fills the gaps so that the sequence has no missing numbers. With lastSaved 4 and a
            // row of frame 7, the same trail is saved as f5, f6 and f7; further rows of frame 7
            // write nothing. Starting from -1 makes the first save begin at f0.
            for (int n = lastSaved + 1; n <= pass.frame(); ++n) {
                c_.hooks.saveScene(trail, util::JoinPath(c_.acquisitionFolder, "bmp",
                                                         "f" + std::to_string(n) + ".bmp"));
            }
            lastSaved = pass.frame();
        }
        // Several rows can belong to one frame, so the window is refreshed, and a stop let in,
        // only when the frame number rises.
        if (pass.frame() > shownFrame) {
            shownFrame = pass.frame();
            c_.view.progress = shownFrame;
            c_.view.figures = pass.figures();
            c_.notify();
            c_.clock.pumpEvents();
        }
    }
    // Reached after a stop too; the figures and histogram then cover the rows read so far.
    c_.view.figures = pass.figures();
    c_.view.histogram = SpeedHistogram(pass.speeds(), pass.maxId());
    c_.view.histogramVisible = true;
    c_.busy = false;
}

void Playback::microbeamPlayback() {
    c_.view.progress = 0;
    c_.view.progressVisible = true;
    c_.busy = true;
    if (c_.view.whiteBackground) {
        c_.drawPicture("");
        c_.view.viewer.outlineBlack = true;
    }
    auto table = analysis::ReadMicrobeamTable(c_.acquisitionFolder);
    if (!table) {
        c_.dialogs.tell("Microbeam results file not found!\nREPROCESS Experiment");
        c_.busy = false;
        return;
    }
    std::vector<analysis::MicrobeamBlock> blocks = std::move(*table);
    // Blocks after the 51st are neither shown nor counted in the activity sum.
    if (blocks.size() > 51)
        blocks.resize(51);
    double sum = 0;
    std::string shownBlock;
    for (size_t d = 1; d <= blocks.size() && c_.busy; ++d) {
        const std::string& frames = blocks[d - 1].frames;
        size_t start = 0;
        // Each number must be closed by a semicolon: "3;4;5;" gives frames 3, 4 and 5, while in
        // "3;4;5" the 5 is not taken.
        for (size_t end; (end = frames.find(';', start)) != std::string::npos; start = end + 1) {
            const int m = static_cast<int>(util::LeadingNumber(frames.substr(start, end - start)));
            const std::string frame = util::JoinPath(c_.acquisitionFolder, "img",
                                                     c_.frameStem + std::to_string(m) + ".jpg");
            if (!c_.view.whiteBackground) {
                if (Exists(frame)) {
                    c_.drawPicture(frame);
                    // Each frame has two places in the sequence: the plain picture at 2m and the
                    // one with a block laid over it at 2m + 1. Frame 7 gives f14.bmp and f15.bmp.
                    if (c_.view.bmpSequence && c_.hooks.saveScene) {
                        c_.hooks.saveScene(c_.view.viewer,
                                           util::JoinPath(c_.acquisitionFolder, "bmp",
                                                          "f" + std::to_string(2 * m) + ".bmp"));
                    }
                }
            } else {
                c_.clock.wait(10);
            }
            // shownBlock is set only once a block's frames are through, so frames carry the
            // picture of an earlier block, and the first block's frames have no odd-numbered
            // pictures.
            if (c_.view.bmpSequence && !shownBlock.empty() && c_.hooks.saveScene) {
                c_.view.viewer.andPictures = {shownBlock};
                c_.hooks.saveScene(c_.view.viewer,
                                   util::JoinPath(c_.acquisitionFolder, "bmp",
                                                  "f" + std::to_string(2 * m + 1) + ".bmp"));
            }
            c_.view.progress = m;
            c_.notify();
            c_.clock.pumpEvents();
        }
        sum += blocks[d - 1].activity;
        c_.view.figures.speed = std::to_string(util::RoundToInteger(sum));
        const std::string pic =
            util::JoinPath(c_.acquisitionFolder, "micro", "m" + std::to_string(d) + ".bmp");
        if (Exists(pic)) {
            shownBlock = pic;
            if (!c_.view.bmpSequence)
                c_.view.viewer.andPictures = {pic};
        }
    }
    // Starts afresh over all the blocks kept, even after a stop, so the view ends with the total
    // activity and the block pictures together. The sum is rounded only for display, which keeps
    // the fractions of the single blocks.
    sum = 0;
    for (size_t d = 1; d <= blocks.size(); ++d) {
        sum += blocks[d - 1].activity;
        const std::string pic =
            util::JoinPath(c_.acquisitionFolder, "micro", "m" + std::to_string(d) + ".bmp");
        if (Exists(pic))
            c_.view.viewer.andPictures.push_back(pic);
        c_.view.figures.speed = std::to_string(util::RoundToInteger(sum));
    }
    c_.view.progress = static_cast<int>(10 * blocks.size());
    c_.busy = false;
}

void Playback::exportBmp() {
    if (c_.acquisitionFolder.empty() || !c_.hooks.saveScene)
        return;
    // A copy, so the caption goes into the saved file but not into the viewer. Its colour is the
    // opposite of the background.
    ViewerScene scene = c_.view.viewer;
    const Rgb colour = c_.view.whiteBackground ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    scene.texts.push_back({c_.view.filepj, 0, 0, colour, 12});
    const std::string path = util::JoinPath(c_.acquisitionFolder, "bmp_out.bmp");
    if (!c_.hooks.saveScene(scene, path))
        return;
    c_.clock.wait(100);
    c_.browser.open(path);
}

} // namespace nd::workbench
