#pragma once
// The overlays of the acquisition screen's preview, as a pure function of the screen's
// state: the plate ellipse, the training marks, the chemotaxis spots, and the carousel's
// waiting animation, all in 1600 x 1200 picture coordinates.
#include <vector>

#include "acquisition/screen_state.h"
#include "tracking/live_tracker.h"
#include "training/detection_params.h"
#include "training/session/overlay.h"

namespace nd::acquisition {

// DrawCarouselIndicator: counter 0..8 dots on a circle of radius 60 around the picture
// centre, the newest (b = 9 - counter) larger; counter 0 draws nothing.
overlay::Layer CarouselIndicator(int counter);

struct PreviewInputs {
    PreviewShown shown = PreviewShown::Placeholder;
    int indicatorCounter = -1;
    training::PlateWindow window;
    overlay::Layer training; // the training's marks
    bool silhouetteVisible = true;
    int spotsPercent = -1;
    overlay::Layer trails; // the live trails of a run
};

std::vector<overlay::Layer> ComposePreview(const PreviewInputs& in);

// The live tracker's trails: for every track, lines in its track colour through the
// positions its ring holds, from the oldest to the newest; a slot where the track was
// not placed breaks the line. `width` in picture pixels.
overlay::Layer LiveTrails(const tracking::LiveRecording& recording, double width);

} // namespace nd::acquisition
