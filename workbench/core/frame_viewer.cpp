/*
 * Puts an acquisition on screen and keeps the view, the parameter panel and the files in the
 * installation folder in step. load finds or repairs frame 0, derives the stem and folder from its
 * name, copies the picture and training files to the installation folder and ends in setMode,
 * which draws from there. Later redraws use preview.jpg, so whatever shows a new frame also has to
 * replace that copy. The methods share their state through the workbench context, including the
 * busy flag that the background jobs watch.
 */
#include "workbench/core/frame_viewer.h"

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <utility>

#include "store/run_files.h"
#include "store/setup_file.h"
#include "util/file_ops.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::workbench {

namespace fs = std::filesystem;

void FrameViewer::parametersEdited() {
    c_.paramsToView();
}

void FrameViewer::redrawPreview() {
    c_.drawPicture(util::JoinPath(c_.installFolder, "preview.jpg"));
}

void FrameViewer::plateWindowMoved() {
    // Reading a parameter set also reports the window as changed; only a real move redraws.
    const bool moved =
        c_.view.x1 != c_.panel.text(training::xs) || c_.view.x2 != c_.panel.text(training::xe) ||
        c_.view.y1 != c_.panel.text(training::ys) || c_.view.y2 != c_.panel.text(training::ye);
    c_.paramsToView();
    if (moved)
        c_.drawPicture(util::JoinPath(c_.installFolder, "preview.jpg"));
}

// The order matters: the stem and acquisition folder come from frame 0, the parameters and set-up
// are then read from that folder, and setMode needs both the folder and preview.jpg. A missing
// frame 0 that cannot be replaced ends the load before any of these change.
void FrameViewer::load() {
    c_.view.dirCaption = "...";
    const std::string img = c_.view.imageFolder;
    std::string frame0 = FrameFile(img, 0);
    if (frame0.empty()) {
        // Looks for the nearest later frame, up to number 20, to stand in for frame 0. The first
        // one found ends the loop, because frame0 is then no longer empty.
        for (int i = 1; i <= 20 && frame0.empty(); ++i) {
            const std::string found = FrameFile(img, i);
            if (found.empty())
                continue;
            // Keeps the name up to and including its first f: x1_2f3.jpg gives x1_2f, and the copy
            // becomes x1_2f0.jpg.
            const std::string prefix = found.substr(0, found.find('f') + 1);
            if (const auto copied =
                    util::CopyFileOver(util::PathFromUtf8(util::JoinPath(img, found)),
                                       util::PathFromUtf8(util::JoinPath(img, prefix + "0.jpg")));
                !copied.ok()) {
                c_.dialogs.tell("cannot repair frame 0: " + copied.error());
                return;
            }
            c_.dialogs.tell("Frame #0 not found. Replaced with Frame #" + std::to_string(i));
            frame0 = prefix + "0.jpg";
        }
        if (frame0.empty()) {
            c_.dialogs.tell("File 0 not found");
            return;
        }
    }
    // The first f in the name separates the address from the frame number. For x1_2f0.jpg the
    // leading character is dropped and underscores become dots, so the address is 1.2 and the stem
    // x1_2f.
    const size_t f = frame0.find('f');
    std::string address = frame0.substr(1, f - 1);
    std::replace(address.begin(), address.end(), '_', '.');
    c_.view.deviceAddress = address;
    c_.frameStem = frame0.substr(0, f + 1);
    // Clears out the gray .pgm files of this stem. Files with another stem or ending are left
    // alone, and one that cannot be removed is passed over.
    for (const auto& name : FileNames(img)) {
        if (name.rfind(c_.frameStem, 0) == 0 && EndsWith(name, ".pgm")) {
            std::error_code ec;
            fs::remove(util::PathFromUtf8(util::JoinPath(img, name)), ec);
        }
    }
    if (c_.view.idMarksEnabled) {
        c_.view.idEntries.clear();
        for (int i = 0; i <= 99; ++i)
            c_.view.idEntries.push_back(std::to_string(i));
        c_.view.idSelected.assign(100, true);
    }
    const std::string framePath = util::JoinPath(img, frame0);
    if (Exists(framePath)) {
        c_.drawPicture(framePath);
        // setMode, further down, draws from this copy, so it must be made first.
        CopyOver(framePath, util::JoinPath(c_.installFolder, "preview.jpg"));
    } else {
        c_.dialogs.tell("file0 not found");
    }
    c_.view.nfile = "0";
    // Steps from the image folder up to the acquisition: run1/img/ first loses its separator and
    // then the img part, leaving run1. A folder not named img is taken as the acquisition itself.
    std::string acq = util::TrimTrailingSeparators(img);
    const std::string tail = std::string(1, util::kNativeSeparator) + "img";
    if (EndsWith(acq, tail))
        acq.resize(acq.size() - tail.size());
    c_.acquisitionFolder = acq;
    // Each file is copied only if the acquisition has it; otherwise the installation folder keeps
    // the one it holds.
    for (const char* name : {"training.dat", "descriptor.dat"}) {
        if (Exists(util::JoinPath(acq, name))) {
            CopyOver(util::JoinPath(acq, name), util::JoinPath(c_.installFolder, name));
        }
    }
    c_.readParams(acq);
    // Draws the picture again now that the acquisition's own parameters have been read.
    if (!c_.view.viewer.picture.empty())
        c_.drawPicture(c_.view.viewer.picture);
    const auto setup = store::LoadSetup(acq);
    // A set-up without this line leaves the chemotaxis switch as it was, while an empty line turns
    // it off.
    if (setup.chemoLine) {
        c_.view.chemotaxis = !setup.chemoLine->empty();
        c_.view.chemoSetupButtonVisible = c_.view.chemotaxis;
    }
    // The figures of the acquisition before are cleared before the mode's pause: a Plot
    // Results pressed during that pause shows this acquisition's, which must stay.
    const int lapse = store::ReadRunLapse(acq);
    // A lapse of 5 offers the bins 1 and 5 and selects 5; a lapse of 1 offers just the one.
    c_.view.binChoices = {"1"};
    if (lapse > 1)
        c_.view.binChoices.push_back(std::to_string(lapse));
    c_.view.bin = std::to_string(lapse);
    c_.view.figures = ResultFigures{};
    c_.view.histogram.reset();
    c_.view.histogramVisible = false;
    setMode(setup.microbeam ? 1 : 0);
    if (c_.view.chemotaxis && c_.view.chemoLayout == 0)
        c_.drawSpots();
    c_.endTrainingPick();
}

// Shows frame n, first filling a gap with a copy of frame n + 1. The result tells stepFrame
// whether it may keep the new index. Neither failure draws anything, so the picture before stays
// on the viewer.
FrameViewer::FrameShown FrameViewer::showFrame(int n) {
    const std::string img = c_.view.imageFolder;
    if (FrameFile(img, n).empty()) {
        const std::string next = FrameFile(img, n + 1);
        if (next.empty()) {
            c_.dialogs.tell("File " + std::to_string(n) + "not found");
            return FrameShown::Missing;
        }
        // Cuts five characters, one digit and .jpg, and puts n in their place: x1_2f3.jpg becomes
        // x1_2f2.jpg. This holds only while n + 1 has a single digit, which the step range of 0 to
        // 3 ensures.
        const std::string repaired =
            util::JoinPath(img, next.substr(0, next.size() - 5) + std::to_string(n) + ".jpg");
        // Read-only media or a share refusing the write: the viewer stays where it was.
        if (const auto copied = util::CopyFileOver(util::PathFromUtf8(util::JoinPath(img, next)),
                                                   util::PathFromUtf8(repaired));
            !copied.ok()) {
            c_.dialogs.tell("cannot repair frame " + std::to_string(n) + ": " + copied.error());
            return FrameShown::Unrepairable;
        }
    }
    // Looked up again, since a repair may just have created the file.
    const std::string name = FrameFile(img, n);
    if (name.empty()) {
        c_.dialogs.tell("file" + std::to_string(n) + " not found");
        return FrameShown::Missing;
    }
    const size_t f = name.find('f');
    std::string address = name.substr(1, f - 1);
    std::replace(address.begin(), address.end(), '_', '.');
    c_.view.deviceAddress = address;
    c_.frameStem = name.substr(0, f + 1);
    c_.drawPicture(util::JoinPath(img, name));
    CopyOver(util::JoinPath(img, name), util::JoinPath(c_.installFolder, "preview.jpg"));
    c_.view.nfile = std::to_string(n);
    // Takes the saved training file of the acquisition again, so the panel matches the acquisition
    // whose frame is shown.
    if (!c_.acquisitionFolder.empty() &&
        Exists(util::JoinPath(c_.acquisitionFolder, "training.dat"))) {
        CopyOver(util::JoinPath(c_.acquisitionFolder, "training.dat"),
                 util::JoinPath(c_.installFolder, "training.dat"));
        c_.readParams(c_.acquisitionFolder);
    }
    c_.endTrainingPick();
    return FrameShown::Shown;
}

// Steps stay within frames 0 to 3; at either end the same frame is shown again.
void FrameViewer::prevFrame() {
    stepFrame(std::max(0, c_.viewerIndex - 1));
}

void FrameViewer::nextFrame() {
    stepFrame(std::min(3, c_.viewerIndex + 1));
}

// Index and caption change before the frame is shown and go back only if a repair could not be
// written. A frame that is simply missing keeps the new index, so the user can step on past it.
void FrameViewer::stepFrame(int n) {
    // A repair that cannot be written leaves the viewer on the frame it shows.
    const auto before = std::make_pair(c_.viewerIndex, c_.view.delCaption);
    c_.viewerIndex = n;
    c_.view.delCaption = "Delete[" + std::to_string(n) + "]";
    if (showFrame(n) == FrameShown::Unrepairable)
        std::tie(c_.viewerIndex, c_.view.delCaption) = before;
}

// Overwrites frame n with its successor under the name of frame n. Later frames do not move up, so
// n and n + 1 then hold the same picture.
void FrameViewer::deleteFrame() {
    const int n = c_.viewerIndex;
    if (c_.dialogs.ask("replace file" + std::to_string(n) + " with file" + std::to_string(n + 1) +
                           "?",
                       platform::Buttons::YesNo) != platform::Answer::Yes) {
        return;
    }
    const std::string img = c_.view.imageFolder;
    const std::string a = FrameFile(img, n), b = FrameFile(img, n + 1);
    if (a.empty() || b.empty()) {
        c_.dialogs.tell(" not found");
        return;
    }
    CopyOver(util::JoinPath(img, b), util::JoinPath(img, a));
    showFrame(n);
}

// Resizes the plate window around its own centre. With both axes running from 100 to 300 and a
// value of 200, the centre is 200, the width 202 and the height 198, so x runs from 99 to 301 and
// y from 101 to 299.
void FrameViewer::plateScrolled(int value) {
    // Scrolling has no effect until setMode has run with an acquisition loaded and set this flag.
    if (c_.redrawAllowed < 1)
        return;
    const double x1 = util::LeadingNumber(c_.view.x1), x2 = util::LeadingNumber(c_.view.x2);
    const double y1 = util::LeadingNumber(c_.view.y1), y2 = util::LeadingNumber(c_.view.y2);
    const int cx = Round((x2 - x1) / 2 + x1), cy = Round((y2 - y1) / 2 + y1);
    const int width = Round(value * 1.01), height = Round(value * 0.99);
    c_.view.plateScroll = value;
    c_.view.x1 = util::FormatShortest(cx - width / 2.0);
    c_.view.x2 = util::FormatShortest(cx + width / 2.0);
    // The division is by 2.0, so an odd height keeps its half and the window stays centred.
    c_.view.y1 = util::FormatShortest(cy - height / 2.0);
    c_.view.y2 = util::FormatShortest(cy + height / 2.0);
    c_.viewToParams();
    c_.drawPicture(util::JoinPath(c_.installFolder, "preview.jpg"));
}

// Without an acquisition this only sets the mode and the ID controls. With one it also pauses and
// redraws the preview.
void FrameViewer::setMode(int mode) {
    c_.view.mode = mode;
    if (!c_.acquisitionFolder.empty()) {
        c_.endTrainingPick();
        c_.showMessage("Connecting");
        // The count of plots is noted before the wait, as the user can start a playback during it.
        // If the count has changed afterwards, redrawing would wipe out what the playback drew.
        const unsigned plots = c_.plotsStarted;
        c_.clock.wait(300);
        c_.redrawAllowed = 1;
        const std::string preview = util::JoinPath(c_.installFolder, "preview.jpg");
        if (plots != c_.plotsStarted) {
            // A playback ran during the pause: its trails stay on the picture.
        } else if (Exists(preview)) {
            c_.drawPicture(preview);
        } else {
            c_.dialogs.tell("error acquisition");
        }
        c_.hideMessage();
    }
    c_.view.idControlsVisible = c_.view.idMarksEnabled && mode == 0 && c_.view.plotterVisible;
}

void FrameViewer::toggleIdMarks() {
    c_.view.idMarksEnabled = !c_.view.idMarksEnabled;
    if (c_.view.idMarksEnabled) {
        c_.view.idEntries.clear();
        for (int i = 0; i <= 99; ++i)
            c_.view.idEntries.push_back(std::to_string(i));
        c_.view.idSelected.assign(100, true);
        c_.view.idPlotBold = true;
    }
    c_.view.idControlsVisible = c_.view.idMarksEnabled && c_.view.mode == 0;
}

// Switches between all and none: every entry takes the new state, whatever was picked one by one
// before.
void FrameViewer::pressIdPlot() {
    c_.view.idPlotBold = !c_.view.idPlotBold;
    c_.view.idSelected.assign(c_.view.idEntries.size(), c_.view.idPlotBold);
}

void FrameViewer::setIdSelected(int position, bool selected) {
    // A position outside the list, such as -1 for no selection, is ignored.
    if (position >= 0 && position < static_cast<int>(c_.view.idSelected.size())) {
        c_.view.idSelected[static_cast<size_t>(position)] = selected;
    }
}

// Draws the whole tracks at once, up to the last frame in the trails table, on that frame's
// picture. A table that cannot be read or is too long leaves the viewer unchanged.
void FrameViewer::drawFinishedTracks() {
    if (c_.acquisitionFolder.empty())
        return;
    auto tables = ReadPlaybackTables(util::JoinPath(c_.acquisitionFolder, "worm_trails.csv"),
                                     c_.view.singleAnimal);
    if (!tables || tables->tooLong)
        return;
    // Makes the list long enough for an ID to be used as its position. With 100 entries and a
    // highest ID of 120, the entries 100 to 120 are added, not selected.
    while (static_cast<int>(c_.view.idEntries.size()) <= tables->maxId) {
        c_.view.idEntries.push_back(std::to_string(c_.view.idEntries.size()));
        c_.view.idSelected.push_back(false);
    }
    const int f = tables->maxFrame;
    const std::string frame = FrameFile(c_.view.imageFolder, f);
    // A missing last frame gives an empty background too, but the black outline follows the white
    // background setting alone.
    if (c_.view.whiteBackground || frame.empty()) {
        c_.drawPicture("");
        c_.view.viewer.outlineBlack = c_.view.whiteBackground;
    } else {
        c_.drawPicture(util::JoinPath(c_.view.imageFolder, frame));
    }
    TrackChoice choice = c_.trackChoice(false);
    choice.idMarks = true; // the numbers always come from the list entries
    // The selection must be as long as the entries; places that were not there count as not
    // selected.
    choice.selected.resize(choice.entries.size(), false);
    // With ID marks off the selection does not apply, and every track is drawn.
    if (!c_.view.idMarksEnabled)
        choice.selected.assign(choice.entries.size(), true);
    std::vector<SceneText> texts;
    DrawTracksUpTo(*tables, f, choice, c_.view.viewer.lines, texts);
    // The lines go straight to the viewer, the number labels only when marks are on.
    if (c_.view.idMarksEnabled)
        c_.view.viewer.texts = texts;
}

void FrameViewer::showReprocessPanel() {
    // Besides changing panels, this ends the following of a tracking or microbeam batch at its
    // next tick.
    c_.busy = false;
    c_.view.plotterVisible = false;
    c_.view.previewVisible = true;
    c_.view.frameRepairVisible = true;
    c_.view.delCaption = "Delete[" + std::to_string(c_.viewerIndex) + "]";
    c_.view.idControlsVisible = false;
}

void FrameViewer::showPlotterPanel() {
    c_.busy = false;
    c_.endTrainingPick();
    c_.view.plotterVisible = true;
    c_.view.previewVisible = false;
    c_.view.frameRepairVisible = false;
    c_.view.nfileVisible = false;
    c_.view.idControlsVisible = c_.view.idMarksEnabled && c_.view.mode == 0;
}

void FrameViewer::toggleChemotaxis() {
    c_.view.chemotaxis = !c_.view.chemotaxis;
    c_.view.chemoSetupButtonVisible = c_.view.chemotaxis;
    if (!c_.view.chemotaxis)
        c_.view.chemoSetupVisible = false;
    // Stored with the acquisition when there is one, since load reads the switch back from there;
    // otherwise in the installation folder.
    c_.saveSetup(c_.acquisitionFolder.empty() ? c_.installFolder : c_.acquisitionFolder);
    if (c_.view.chemotaxis && c_.view.chemoLayout == 0) {
        c_.drawSpots();
    } else {
        c_.view.viewer.ellipses.clear();
    }
}

void FrameViewer::toggleChemoSetup() {
    c_.view.chemoSetupVisible = !c_.view.chemoSetupVisible;
}

// The set-up is saved to the acquisition before load, which reads it back from that folder; the
// other way round the old set-up would return.
void FrameViewer::applyChemoSetup() {
    c_.saveSetup(c_.installFolder);
    if (!c_.acquisitionFolder.empty()) {
        c_.saveSetup(c_.acquisitionFolder);
        load();
    }
    c_.view.chemoSetupVisible = false;
}

} // namespace nd::workbench
