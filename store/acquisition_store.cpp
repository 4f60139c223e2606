/*
 * Maps projects, acquisitions and camera frames to folders and file names, and finds or removes
 * them on disk. It keeps no state: the caller passes the folders in and remembers the last frame
 * index. FramePrefix() builds the common start of a camera's frame paths; NextFrameIndex() takes
 * such a prefix, and PurgeGrayFrames() builds its own, to scan the img folder that
 * CreateAcquisitionFolder() makes. Paths travel as UTF-8 strings and become filesystem paths just
 * before use. Listing and scanning treat a folder that cannot be opened as empty, while creating
 * folders reports errors.
 */
#include "store/acquisition_store.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "store/names.h"
#include "util/numbers.h"
#include "util/paths.h"

namespace nd::store {

namespace fs = std::filesystem;

std::string ProjectPath(std::string_view installFolder, std::string_view projectName) {
    return util::JoinPath(installFolder, projectName);
}

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // The cast matters because tolower() is undefined for negative values, which bytes of
        // non-ASCII UTF-8 text can be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           Lower(text.substr(text.size() - suffix.size())) == Lower(suffix);
}

// Splits a frame prefix into its folder and the file-name part ("c1_1_1_1f").
std::pair<fs::path, std::string> SplitPrefix(std::string_view prefix) {
    const fs::path p = util::PathFromUtf8(prefix);
    return {p.parent_path(), util::PathToUtf8(p.filename())};
}

// Regular files of a folder whose names start with namePrefix and end with suffix.
template <typename F>
void ForEachMatchingFile(const fs::path& folder, std::string_view namePrefix,
                         std::string_view suffix, F&& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return;
    }
    for (const auto& entry : it) {
        std::error_code fec;
        if (!entry.is_regular_file(fec)) {
            continue;
        }
        const std::string name = util::PathToUtf8(entry.path().filename());
        // The length test keeps prefix and suffix from matching the same characters of a short
        // name.
        if (name.size() >= namePrefix.size() + suffix.size() &&
            StartsWithNoCase(name, namePrefix) && EndsWithNoCase(name, suffix)) {
            if (!visit(entry.path(), name)) {
                return;
            }
        }
    }
}

// Whether a folder holds a program library (.dll): on Windows the installation folder
// also holds Qt's plugin folders, which no project ever does.
bool HoldsLibraries(const fs::path& folder) {
    std::error_code ec;
    // Plain files end here with false, so ListProjects() can pass every entry without checking its
    // type.
    if (!fs::is_directory(folder, ec)) {
        return false;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return false;
    }
    for (const auto& entry : it) {
        if (EndsWithNoCase(util::PathToUtf8(entry.path().filename()), ".dll")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> ListProjects(std::string_view installFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(util::PathFromUtf8(installFolder), ec);
    if (ec) {
        return names;
    }
    for (const auto& entry : it) {
        const std::string name = util::PathToUtf8(entry.path().filename());
        // Skipping each name with a dot leaves out hidden entries and files with an extension.
        if (name.empty() || name.front() == '.' || name.find('.') != std::string::npos) {
            continue;
        }
#ifndef _WIN32
        // Programs carry no ".exe" here: linkport, nemacli and the tools would otherwise be
        // listed as projects.
        std::error_code statError;
        const auto status = entry.status(statError);
        if (!statError && fs::is_regular_file(status) &&
            (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                     fs::perms::others_exec)) != fs::perms::none) {
            continue;
        }
#endif
        if (HoldsLibraries(entry.path())) {
            continue; // the program's own plugin folders (platforms, styles, ...)
        }
        names.push_back(name);
    }
    // Upper and lower case sort together, as in Alpha, beta, Gamma. Names that differ only in case
    // fall back to a byte comparison, so "Test" comes before "test" on every run.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

// Base name "N2", label "3" and offset 30 give "N2_3[30m]", which is filtered and put after the
// time prefix. An offset of 0 still adds "[0m]", because only a missing offset leaves the bracket
// out.
std::string ComposeAcquisitionName(std::string_view baseName, std::string_view stationLabel,
                                   std::optional<int> cycleOffsetMinutes,
                                   const util::LocalDateTime& now) {
    std::string raw = std::string(baseName) + "_" + NameCharFilter(stationLabel);
    if (cycleOffsetMinutes) {
        raw += "[" + std::to_string(*cycleOffsetMinutes) + "m]";
    }
    return util::FormatNamePrefix(now) + NameCharFilter(raw);
}

util::Expected<std::string> CreateAcquisitionFolder(std::string_view installFolder,
                                                    std::string_view projectName,
                                                    std::string_view acquisitionName,
                                                    bool microbeam) {
    const std::string project = ProjectPath(installFolder, projectName);
    const std::string acquisition = util::JoinPath(project, acquisitionName);
    // Parents come before children, since create_directory() makes one level at a time; the
    // installation folder itself must exist already.
    std::vector<std::string> folders = {project, acquisition, util::JoinPath(acquisition, "img")};
    if (microbeam) {
        folders.push_back(util::JoinPath(acquisition, "micro"));
    }
    for (const auto& folder : folders) {
        std::error_code ec;
        const fs::path p = util::PathFromUtf8(folder);
        // Existing folders are accepted, so a repeated call succeeds and leaves their contents
        // alone.
        if (fs::is_directory(p, ec)) {
            continue;
        }
        fs::create_directory(p, ec);
        // The second test catches a path that is still no folder although no error was reported.
        // Folders made earlier in the loop remain after a failure.
        if (ec || !fs::is_directory(p)) {
            return util::MakeError(folder + ": folder cannot be created" +
                                   (ec ? " (" + ec.message() + ")" : std::string()));
        }
    }
    return acquisition;
}

std::string DeviceTag(std::string_view deviceAddress) {
    // An address may carry a port (127.0.0.1:8080); ":" is no legal file name character
    // on Windows, so it goes the way of ".".
    std::string tag(deviceAddress);
    std::replace(tag.begin(), tag.end(), '.', '_');
    std::replace(tag.begin(), tag.end(), ':', '_');
    return tag;
}

std::string FramePrefix(std::string_view acquisitionFolder, std::string_view deviceAddress) {
    return util::JoinPath(acquisitionFolder, "img", "c" + DeviceTag(deviceAddress) + "f");
}

// Returns the lowest index above lastIndex that has a file, or 0 if there is none or the kind is
// unknown. Gaps are skipped: with lastIndex 4 and frames 6 and 9 on disk the result is 6.
int NextFrameIndex(std::string_view prefix, int lastIndex, std::string_view kind) {
    if (kind != "jpg" && kind != "pgm") {
        return 0;
    }
    // Also the upper bound of the search: an index must be below it to be taken, so 9998 is the
    // highest one returned.
    constexpr double kNone = 9999;
    const std::string suffix = "." + std::string(kind);
    // The common case while recording: the next frame is already there. Frame indices
    // are whole numbers, so nothing else can lie between the last index and this one.
    if (lastIndex + 1 < kNone) {
        std::error_code ec;
        const auto next =
            util::PathFromUtf8(std::string(prefix) + std::to_string(lastIndex + 1) + suffix);
        if (fs::is_regular_file(next, ec)) {
            return lastIndex + 1;
        }
    }
    const auto [folder, namePrefix] = SplitPrefix(prefix);
    double best = kNone;
    ForEachMatchingFile(folder, namePrefix, suffix, [&](const fs::path&, const std::string& name) {
        // The number lies between the first "f" and the four-character extension. In
        // "c1_1_1_1f12.jpg" the "f" is at 8 and the length is 15, so two characters from position
        // 9 are read: "12".
        const size_t f = name.find('f');
        if (f == std::string::npos || name.size() < 4 || f + 1 > name.size() - 4) {
            return true;
        }
        const double n =
            util::LeadingNumber(std::string_view(name).substr(f + 1, name.size() - 4 - f - 1));
        if (lastIndex < n && n < best) {
            best = n;
        }
        // Nothing can beat lastIndex + 1, so the scan stops there. It can still turn up after the
        // direct lookup missed it, for instance as ".JPG" on a case-sensitive file system or when
        // the file has just been written.
        return best != lastIndex + 1.0;
    });
    return best < kNone ? static_cast<int>(util::RoundToInteger(best)) : 0;
}

void PurgeGrayFrames(std::string_view acquisitionFolder, std::string_view deviceAddress) {
    const auto [folder, namePrefix] = SplitPrefix(FramePrefix(acquisitionFolder, deviceAddress));
    // Paths are collected first, because deleting during a directory scan leaves it open which
    // entries the scan still reports.
    std::vector<fs::path> doomed;
    ForEachMatchingFile(folder, namePrefix, ".pgm", [&](const fs::path& path, const std::string&) {
        doomed.push_back(path);
        return true;
    });
    for (const auto& path : doomed) {
        std::error_code ec;
        // A file that cannot be removed is passed over, and the rest are still deleted.
        fs::remove(path, ec);
    }
}

} // namespace nd::store
