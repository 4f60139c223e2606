#pragma once
// The detector trained as the operator trains it: samples measured at clicked points
// (rounded to whole pixels) and their ranges taken into the parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tools/detect/detector.h"
#include "training/measure/sample_measure.h"

namespace nd::testing {

inline detect::DetectorParams TrainAt(const training::GrayView& view,
                                      const std::vector<std::pair<double, double>>& points) {
    detect::DetectorParams p;
    std::vector<training::SampleMeasure> samples;
    for (const auto& [x, y] : points) {
        samples.push_back(training::MeasureSample(view, std::round(x), std::round(y),
                                                  training::SampleSide(p.bs)));
    }
    auto r = training::AggregateSamples(samples);
    EXPECT_TRUE(r.ok());
    if (r) {
        p.pl = r->pixMin;
        p.ph = r->pixMax;
        p.tl = r->relMin * 100;
        p.th = r->relMax * 100;
        p.ll = r->lenMin;
        p.lh = r->lenMax;
        p.al = r->contrastMin;
    }
    return p;
}

} // namespace nd::testing
