#pragma once
// The acquisition page's pictures as pure functions of the run's state: the progress
// bar, the live results picture (plate outline and trails) and the speed histogram.
#include <QImage>
#include <utility>
#include <vector>

#include "tracking/live_tracker.h"

namespace nd::acquisition {

inline constexpr QRgb kProgressColour = qRgb(63, 72, 204);
inline constexpr QRgb kOutlineColour = qRgb(160, 160, 160);

// A box filled from 0 to elapsed on a scale of 0 .. lapseSeconds.
QImage DrawProgress(QSize size, long long elapsed, double lapseSeconds);

// The live results picture in 1600 x 1200 frame coordinates scaled to `size`: the plate
// outline of `outlineRadius` around the frame centre, the chemotaxis spots' outline
// pixels in red when given, and the last positions of every track kept by the live
// tracker, drawn in its track colour.
QImage DrawLiveResults(QSize size, const tracking::LiveRecording& recording, double outlineRadius,
                       const std::vector<std::pair<int, int>>& spots = {});

// The speed histogram: one bar per bin, with its count above and the edge labels below.
QImage DrawHistogram(QSize size, const tracking::SpeedHistogram& histogram);

} // namespace nd::acquisition
