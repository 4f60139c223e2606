#include "tools/chronist/capture_run.h"

#include <algorithm>
#include <cmath>

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::chronist {

long CaptureRun::frameCount() const {
    return static_cast<long>(std::llround(60.0 * lapseMinutes)) + 1;
}

util::Expected<CaptureRun> ReadCaptureRun(const std::filesystem::path& folder) {
    const auto file = folder / "rundata.dat";
    auto lines = util::ReadLines(file);
    if (!lines) {
        return util::MakeError(lines.error());
    }
    CaptureRun run;
    if (lines->empty()) {
        return util::MakeError(util::DescribeFileError(file, "has no device address"));
    }
    run.address = (*lines)[0];
    run.address.erase(0, run.address.find_first_not_of(" \t"));
    run.address.erase(run.address.find_last_not_of(" \t") + 1);
    if (run.address.empty()) {
        return util::MakeError(util::DescribeFileError(file, "has no device address"));
    }
    if (lines->size() >= 4) {
        const double lapse = util::LeadingNumber((*lines)[3]);
        if (lapse > 0 && lapse <= 24 * 60) {
            run.lapseMinutes = lapse;
        }
    }
    if (lines->size() >= 5) {
        run.mode = static_cast<int>(util::LeadingNumber((*lines)[4]));
    }
    return run;
}

std::filesystem::path FramePath(const std::filesystem::path& folder, const std::string& address,
                                long n) {
    // The same tag as the program's frame names: ":" of an address with a port is no
    // legal file name character on Windows and goes the way of ".".
    std::string tag = address;
    std::replace(tag.begin(), tag.end(), '.', '_');
    std::replace(tag.begin(), tag.end(), ':', '_');
    return folder / "img" / util::PathFromUtf8("c" + tag + "f" + std::to_string(n) + ".jpg");
}

bool LooksLikeWholeJpeg(const std::string& body) {
    if (body.size() < 4) {
        return false;
    }
    const auto b = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
    if (b(0) != 0xFF || b(1) != 0xD8) {
        return false;
    }
    // Some encoders pad after the end marker; look at the last few bytes.
    const size_t from = body.size() > 64 ? body.size() - 64 : 2;
    for (size_t i = body.size() - 1; i > from; --i) {
        if (b(i - 1) == 0xFF && b(i) == 0xD9) {
            return true;
        }
    }
    return false;
}

} // namespace nd::chronist
