#include "tools/chronist/capture_run.h"

#include <algorithm>
#include <cctype>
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
    if (!IsDeviceAddress(run.address)) {
        std::string shown = run.address.substr(0, 40);
        if (run.address.size() > shown.size()) {
            shown += "...";
        }
        return util::MakeError(
            util::DescribeFileError(file, "device address \"" + shown +
                                              "\" is not a host name or IP address with an "
                                              "optional :port"));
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

bool IsDeviceAddress(const std::string& address) {
    const auto colon = address.find(':');
    const std::string host = address.substr(0, colon);
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') {
        return false;
    }
    const bool hostOk = std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
    if (!hostOk) {
        return false;
    }
    if (colon == std::string::npos) {
        return true;
    }
    const std::string port = address.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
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
