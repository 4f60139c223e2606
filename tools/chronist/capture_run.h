#pragma once
// What chronist needs from an acquisition folder's rundata.dat, and the frame naming.
#include <filesystem>
#include <string>

#include "util/expected.h"

namespace nd::chronist {

struct CaptureRun {
    std::string address;     // line 1: device address (host or host:port)
    double lapseMinutes = 5; // line 4; missing, zero or negative reads as 5
    int mode = 0;            // line 5: 0 tracking, 1 microbeam (capture is the same)
    long frameCount() const; // 60 x lapse + 1
};

util::Expected<CaptureRun> ReadCaptureRun(const std::filesystem::path& acquisitionFolder);

// acq/img/c + address with "." and ":" replaced by "_" + "f" + n + ".jpg"
std::filesystem::path FramePath(const std::filesystem::path& acquisitionFolder,
                                const std::string& address, long n);

// A plausible whole JPEG: starts with the start-of-image marker and ends with the
// end-of-image marker (a transfer cut short lacks the latter).
bool LooksLikeWholeJpeg(const std::string& body);

} // namespace nd::chronist
