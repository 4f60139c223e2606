/*
 * Judges each recorded frame by its first five background samples against the average of its block
 * of 100 frame numbers, then renames the bad ones so that their files no longer match the frame
 * pattern. The list of bad frames travels as text joined by ";", and its separators are counted
 * first, so that too long a list moves nothing. One filter also builds the usability table from
 * the samples file; the one for stacks only reports whether filtering was possible. Operator
 * contact and waits go through the optional callbacks.
 */
#include "workbench/core/bad_frames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "tracking/detection_files.h"
#include "util/file_ops.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::workbench {

namespace {

namespace fs = std::filesystem;
using tracking::kLastRetrackFrame;

// The leading samples of a record that decide whether it is bad; Describe leaves the same ones out
// of its mean.
constexpr int kJudgedSamples = 5;
// Both limits are compared with separators, one fewer than the frames. Ten separators mean eleven
// frames, so ten bad frames still pass here and four pass for stacks.
constexpr int kFilterLimit = 10;
constexpr int kStackLimit = 4;

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

fs::path ImagePath(const std::string& folder) {
    return util::PathFromUtf8(util::JoinPath(folder, tracking::kImageFile));
}

// There are three outcomes: an error when the file cannot be read or parsed, an empty optional
// when it does not exist, and otherwise the parsed samples.
util::Expected<std::optional<tracking::SamplesFile>> ReadSamples(const std::string& folder) {
    const auto path = ImagePath(folder);
    if (!Exists(path)) {
        return std::optional<tracking::SamplesFile>{};
    }
    auto data = util::ReadFile(path);
    if (!data) {
        return util::MakeError(data.error());
    }
    auto file = tracking::ParseSamplesFile(*data, util::PathToUtf8(path));
    if (!file) {
        return util::MakeError(file.error());
    }
    return std::optional<tracking::SamplesFile>(std::move(*file));
}

// Separators in the list, counted up to `stop`.
int CountSeparators(const std::string& list, int stop) {
    int count = 0;
    for (const char c : list) {
        if (c == ';' && ++count >= stop) {
            break;
        }
    }
    return count;
}

std::string Join(const std::vector<int>& frames) {
    std::string text;
    for (const int n : frames) {
        if (!text.empty()) {
            text += ';';
        }
        text += std::to_string(n);
    }
    return text;
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          // The casts matter because tolower is undefined for negative values,
                          // which bytes of UTF-8 names can be where char is signed.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Moves the listed frames out; returns those actually moved.
std::vector<int> MoveListed(const std::string& folder, const std::vector<int>& frames, bool ask,
                            const FilterServices& services) {
    std::vector<int> moved;
    for (const int n : frames) {
        if (MoveFrameOut(folder, n, ask, services)) {
            moved.push_back(n);
        }
    }
    return moved;
}

// Averages only what follows the five judged samples. For 10, 10, 10, 10, 10, 20, 30 the mean
// level is 25 and the deviation 5. With five values or fewer both stay 0, which also avoids
// dividing by zero.
FrameSamples Describe(const std::vector<std::uint8_t>& values) {
    FrameSamples s;
    s.values.assign(values.begin(), values.end());
    const std::size_t first = kJudgedSamples;
    if (values.size() > first) {
        double sum = 0;
        for (std::size_t k = first; k < values.size(); ++k) {
            sum += values[k];
        }
        const double count = static_cast<double>(values.size() - first);
        s.meanLevel = sum / count;
        double deviation = 0;
        for (std::size_t k = first; k < values.size(); ++k) {
            deviation += std::abs(values[k] - s.meanLevel);
        }
        s.deviation = deviation / count;
    }
    return s;
}

} // namespace

// Values are first gathered by frame number, then summed per block, then compared. Summing from
// the gathered table rather than from the records counts a repeated frame once, with its last
// values.
util::Expected<std::string> FindBadFrames(const std::string& acquisitionFolder) {
    auto samples = ReadSamples(acquisitionFolder);
    if (!samples) {
        return util::MakeError(samples.error());
    }
    if (!*samples || (*samples)->sampleCount < kJudgedSamples) {
        return std::string();
    }
    std::array<bool, kLastRetrackFrame + 1> present{};
    std::array<std::array<int, kJudgedSamples>, kLastRetrackFrame + 1> values{};
    for (const auto& record : (*samples)->frames) {
        // Frame numbers index the fixed arrays, so reading stops at the first one past their end,
        // and later records are ignored.
        if (record.frame > kLastRetrackFrame) {
            break;
        }
        const auto n = static_cast<std::size_t>(record.frame);
        present[n] = true; // a repeated record replaces the earlier one
        for (std::size_t k = 0; k < kJudgedSamples; ++k) {
            values[n][k] = record.values[k];
        }
    }
    // Frames 0 to 99 form block 0, and frame 250 falls in block 2. The extra one makes room for
    // the block that holds the last frame number.
    constexpr int kBlocks = kLastRetrackFrame / 100 + 1;
    std::array<int, kBlocks> frames{};
    std::array<std::array<double, kJudgedSamples>, kBlocks> sums{};
    for (std::size_t n = 0; n < present.size(); ++n) {
        if (present[n]) {
            const std::size_t b = n / 100;
            ++frames[b];
            for (std::size_t k = 0; k < kJudgedSamples; ++k) {
                sums[b][k] += values[n][k];
            }
        }
    }
    std::vector<int> bad;
    for (std::size_t n = 0; n < present.size(); ++n) {
        if (!present[n]) {
            continue;
        }
        const std::size_t b = n / 100;
        for (std::size_t k = 0; k < kJudgedSamples; ++k) {
            // The divisor is at least 1, since frame n itself was counted in its block. Its own
            // samples are part of the average too.
            const double average = sums[b][k] / frames[b];
            // The allowance is 6 percent of the average but at least 3, with the change at an
            // average of 50. Around 100 a sample may stray by about 6, so 107 is bad; around 20
            // the 6 percent would be only 1.2, so 3 applies.
            const double tolerance = std::max(0.06 * average, 3.0);
            if (std::abs(average - values[n][k]) > tolerance) {
                bad.push_back(static_cast<int>(n));
                // One straying sample is enough, and leaving the loop keeps the frame from being
                // listed twice.
                break;
            }
        }
    }
    return Join(bad);
}

// Empty pieces are skipped, so "3;;17" gives 3 and 17. Other pieces must begin with a number, as
// std::stoi throws if they do not.
std::vector<int> ParseFrameList(const std::string& list) {
    std::vector<int> frames;
    std::size_t start = 0;
    while (start < list.size()) {
        const auto end = std::min(list.find(';', start), list.size());
        if (end > start) {
            frames.push_back(std::stoi(list.substr(start, end - start)));
        }
        start = end + 1;
    }
    return frames;
}

bool MoveFrameOut(const std::string& acquisitionFolder, int frame, bool ask,
                  const FilterServices& services) {
    if (acquisitionFolder.empty()) {
        return false;
    }
    const auto img = util::PathFromUtf8(util::JoinPath(acquisitionFolder, "img"));
    // The leading "f" keeps frame 2 from matching "f12.jpg". A frame already taken out ends in
    // "f2m.jpg" and is not found again.
    const std::string suffix = "f" + std::to_string(frame) + ".jpg";
    std::vector<fs::path> matches;
    std::error_code ec;
    // With the error code form, a missing img folder gives no matches instead of an exception.
    for (fs::directory_iterator it(img, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) &&
            EndsWithNoCase(util::PathToUtf8(it->path().filename()), suffix)) {
            matches.push_back(it->path());
        }
    }
    if (matches.empty()) {
        return false;
    }
    // Directory order is not defined, so sorting makes the choice repeatable when several files
    // match.
    std::sort(matches.begin(), matches.end());
    const fs::path source = matches.front();
    if (ask) {
        if (services.showFrame) {
            services.showFrame(util::PathToUtf8(source), frame);
        }
        const std::string question = "Set #" + std::to_string(frame) + " as bad image?";
        if (services.askYesNo && !services.askYesNo(question)) {
            return false;
        }
    }
    std::string name = util::PathToUtf8(source.filename());
    // The suffix match guarantees four characters of extension to cut: "a_f12.jpg" becomes
    // "a_f12m.jpg".
    name = name.substr(0, name.size() - 4) + "m.jpg";
    const fs::path target = source.parent_path() / util::PathFromUtf8(name);
    // The frame is copied first and the source removed only once the copy is seen to exist, so a
    // failed copy loses nothing.
    const bool copied = util::CopyFileOver(source, target).ok();
    if (services.wait) {
        services.wait(500);
    }
    if (!copied || !Exists(target)) {
        return false;
    }
    fs::remove(source, ec);
    return !ec;
}

// Two sets come out of this: takenOut names the frames really moved, while the table marks all the
// bad frames found, including those the operator chose to keep. With too many bad frames neither
// is filled, and no frame is marked bad.
util::Expected<FilterResult> FilterBadFrames(const std::string& acquisitionFolder, bool ask,
                                             const FilterServices& services) {
    FilterResult result;
    if (!Exists(ImagePath(acquisitionFolder))) {
        return result; // every frame that has a detection block is usable
    }
    auto badList = FindBadFrames(acquisitionFolder);
    if (!badList) {
        return util::MakeError(badList.error());
    }
    std::vector<int> bad;
    if (CountSeparators(*badList, kFilterLimit) >= kFilterLimit) {
        if (ask && services.tell) {
            services.tell(kFilterNotApplied);
        }
    } else if (!badList->empty()) {
        bad = ParseFrameList(*badList);
        result.takenOut = Join(MoveListed(acquisitionFolder, bad, ask, services));
        if (ask && !result.takenOut.empty() && services.tell) {
            services.tell(kFilteredPrefix + result.takenOut);
        }
    }

    // The usability table.
    auto samples = ReadSamples(acquisitionFolder);
    if (!samples) {
        return util::MakeError(samples.error());
    }
    UsabilityTable& table = result.table;
    if (*samples) {
        const auto& file = **samples;
        table.sampleCount = file.sampleCount;
        table.points = file.points;
        // Six is the smallest count that leaves Describe a sample after the five judged ones.
        if (file.sampleCount >= 6) {
            std::vector<const tracking::SampleFrame*> records;
            for (const auto& record : file.frames) {
                // Only the leading run of records in ascending order is used; equal numbers may
                // follow each other. The pointers stay valid because the parsed file outlives
                // them.
                if (record.frame > kLastRetrackFrame ||
                    (!records.empty() && record.frame < records.back()->frame)) {
                    break;
                }
                records.push_back(&record);
            }
            if (!records.empty()) {
                table.recordedFrames = records.back()->frame;
                if (table.recordedFrames == 0 && records.size() >= 2) {
                    table.recordedFrames = records[records.size() - 2]->frame;
                }
            }
            std::bitset<kLastRetrackFrame + 1> recorded;
            std::vector<FrameSamples> frames;
            for (const auto* record : records) {
                const auto n = static_cast<std::size_t>(record->frame);
                recorded.set(n);
                // Frames missing since the previous record take that record's samples.
                while (!frames.empty() && frames.size() < n) {
                    frames.push_back(frames.back());
                }
                // With records for frames 2 and 5, frames 0 and 1 stay empty, 3 and 4 are copies
                // of 2, and 5 gets its own values. Taking the larger size keeps a repeated number
                // from shrinking the list.
                frames.resize(std::max(frames.size(), n + 1));
                frames[n] = Describe(record->values);
            }
            table.frames = std::move(frames);
            // Only frames with a record of their own are set here, not the gaps filled from a
            // neighbour.
            table.usability.recorded = recorded;
        }
    }
    // This runs outside the six-sample branch, so bad frames found with just five samples are
    // marked as well.
    for (const int n : bad) {
        if (n >= 0 && n <= kLastRetrackFrame) {
            table.usability.bad.set(static_cast<std::size_t>(n));
        }
    }
    return result;
}

util::Expected<bool> FilterBadFramesForStack(const std::string& acquisitionFolder, bool ask,
                                             const FilterServices& services) {
    auto badList = FindBadFrames(acquisitionFolder);
    if (!badList) {
        return util::MakeError(badList.error());
    }
    // Counting may stop at five because four separators, meaning five frames, already refuse the
    // filter. Nothing has been moved at that point.
    if (CountSeparators(*badList, kStackLimit + 1) >= kStackLimit) {
        if (ask && services.tell) {
            services.tell(kFilterNotApplied);
        }
        return false;
    }
    if (!badList->empty()) {
        const std::string taken =
            Join(MoveListed(acquisitionFolder, ParseFrameList(*badList), ask, services));
        if (ask && !taken.empty() && services.tell) {
            services.tell(kFilteredPrefix + taken);
        }
    }
    // Also reached when no frame was bad or there is no samples file, so true does not mean that a
    // frame was moved.
    return true;
}

} // namespace nd::workbench
