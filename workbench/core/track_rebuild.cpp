/*
 * Rebuilds an acquisition's tracks in two steps, a bad-frame filter and then a linker, and finds a
 * picture to show beneath them. Both rebuild functions hand their own linking step to one
 * template, so they share its rule for failures: a failed filter leaves a note in the result,
 * while a failed linker fails the whole call. The picture search stands apart and looks at file
 * names only.
 */
#include "workbench/core/track_rebuild.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tracking/assignment_linker.h"
#include "util/paths.h"

namespace nd::workbench {

namespace {

template <class Link>
util::Expected<RebuildResult> FilterThenLink(const std::string& acquisitionFolder, bool ask,
                                             const FilterServices& services, Link link) {
    auto filtered = FilterBadFrames(acquisitionFolder, ask, services);
    // After a failed filter the linker gets a default-built table, so it still runs.
    const tracking::FrameUsability usability =
        filtered ? filtered->table.usability : tracking::FrameUsability{};
    const std::string filterError = filtered ? std::string() : filtered.error();
    util::Expected<tracking::RetrackResult> tracks = link(usability);
    if (!tracks) {
        // The filter's message goes first, on a line of its own, in the order in which the steps
        // ran.
        return util::MakeError(filterError.empty() ? tracks.error()
                                                   : filterError + "\n" + tracks.error());
    }
    return RebuildResult{filtered ? filtered->takenOut : std::string(), filterError, *tracks};
}

} // namespace

util::Expected<RebuildResult> RebuildTracks(const std::string& acquisitionFolder, bool ask,
                                            const tracking::RetrackOptions& options,
                                            const FilterServices& services,
                                            tracking::TrailCanvas* canvas) {
    return FilterThenLink(
        acquisitionFolder, ask, services, [&](const tracking::FrameUsability& usability) {
            return tracking::RetrackAcquisition(acquisitionFolder, usability, options, canvas);
        });
}

util::Expected<RebuildResult> RebuildAssignedTracks(const std::string& acquisitionFolder,
                                                    double maxTravel) {
    // This rebuild does not ask the operator, so default-built services are enough.
    return FilterThenLink(
        acquisitionFolder, false, FilterServices{}, [&](const tracking::FrameUsability& usability) {
            return tracking::LinkAcquisitionByAssignment(acquisitionFolder, usability, maxTravel);
        });
}

std::string RebuildBackgroundImage(const std::string& acquisitionFolder,
                                   const std::string& installFolder) {
    namespace fs = std::filesystem;
    const auto img = util::PathFromUtf8(util::JoinPath(acquisitionFolder, "img"));
    std::vector<std::string> names;
    std::error_code ec;
    // The error code overloads keep a missing folder from throwing: the loop ends with no names
    // and the fallback picture is returned.
    for (fs::directory_iterator it(img, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(util::PathToUtf8(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    const auto lower = [](std::string s) {
        for (auto& c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    // The frame number outranks the name order: with c1f2.jpg and c2f0.jpg present, frame 0 wins
    // although its name sorts later. The suffix includes the f, so c1f10.jpg does not pass for
    // frame 0.
    for (int frame = 0; frame <= 3; ++frame) {
        const std::string suffix = "f" + std::to_string(frame) + ".jpg";
        for (const auto& name : names) {
            const std::string l = lower(name);
            if (l.size() >= suffix.size() &&
                l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return util::JoinPath(util::JoinPath(acquisitionFolder, "img"), name);
            }
        }
    }
    return util::JoinPath(installFolder, "preview.jpg");
}

} // namespace nd::workbench
