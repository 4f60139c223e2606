// nemacli verify and nemacli activity: the batch screen's verification and activity
// processing of a folder of recorded frames, without the screen. Both use the screen's
// own core, so the check file, the reading errors and the activity values agree with it.
#include <filesystem>
#include <optional>
#include <ostream>

#include "batch/activity.h"
#include "batch/image_set.h"
#include "batch/plate_region.h"
#include "batch/verification.h"
#include "cli/command.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"
#include "workbench/core/recovery.h"

namespace nd::cli {

namespace {

namespace fs = std::filesystem;

// Leaves value untouched when it returns false. The limit of nine characters keeps std::stoi
// within an int, as 999999999 still fits; a longer text is refused even if it is all digits.
bool ReadInt(const std::string& text, int& value) {
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos ||
        text.size() > 9) {
        return false;
    }
    value = std::stoi(text);
    return true;
}

// With an error code, a path that can't be looked at counts as no folder instead of throwing out
// of the command.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(util::PathFromUtf8(path), ec);
}

constexpr const char* kVerifyUsage =
    "usage: nemacli verify FOLDER [--area X1 X2 Y1 Y2] [--rename] [--install DIR]\n";

// Measures every frame first, then judges them together, writes the check file and only at the end
// moves frames if asked to. Frames found damaged don't change the exit status; bad input, a check
// file that can't be written or a failed move give 1.
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // install has two uses: it is handed to ReadRegionTexts for the region when no --area is
    // given, and the check file is written there.
    std::string folder, install = ".";
    std::optional<batch::RegionTexts> area;
    bool rename = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--area") {
            // The four values stand at i + 1 to i + 4, so i + 4 must still be a valid index: an
            // --area in place 1 needs at least six arguments.
            if (i + 4 >= args.size()) {
                err << "nemacli verify: --area needs four numbers\n" << kVerifyUsage;
                return 1;
            }
            // The values stay texts, because the region read from training.dat comes as texts too
            // and both go through RegionFromTexts. The number n serves only as a check that names
            // the first bad value.
            batch::RegionTexts t{args[i + 1], args[i + 2], args[i + 3], args[i + 4]};
            for (const auto* v : {&t.x1, &t.x2, &t.y1, &t.y2}) {
                int n = 0;
                if (!ReadInt(*v, n)) {
                    err << "nemacli verify: --area value \"" << *v << "\" is not a whole number\n";
                    return 1;
                }
            }
            area = t;
            // Skips the four values; the loop's own step then goes on to the next argument.
            i += 4;
        } else if (a == "--rename") {
            rename = true;
        } else if (a == "--install") {
            if (i + 1 >= args.size()) {
                err << "nemacli verify: --install needs a folder\n" << kVerifyUsage;
                return 1;
            }
            install = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            err << "nemacli verify: unknown option " << a << "\n" << kVerifyUsage;
            return 1;
        } else if (folder.empty()) {
            folder = a;
        } else {
            err << kVerifyUsage;
            return 1;
        }
    }
    if (folder.empty()) {
        err << kVerifyUsage;
        return 1;
    }
    if (!IsFolder(folder)) {
        err << "nemacli verify: " << folder << ": no such folder\n";
        return 1;
    }
    // Only a warning; the frames that are there are still verified.
    if (const std::string notice = workbench::CutOffNotice(folder); !notice.empty()) {
        err << "nemacli verify: warning: " << notice << "\n";
    }
    const auto range = batch::FindFrameRange(folder);
    if (!range) {
        err << "nemacli verify: " << folder << ": File 0 not found (no frame *f*.jpg)\n";
        return 1;
    }
    // A region given by --area is used alone, and training.dat isn't read, so a missing or broken
    // one doesn't matter then.
    if (!area) {
        auto texts = batch::ReadRegionTexts(batch::AcquisitionFolderOfImages(folder), install);
        if (!texts) {
            err << "nemacli verify: Error reading training.dat file: " << texts.error() << "\n";
            return 1;
        }
        area = *texts;
    }
    // Worked out once, so that all frames are measured at the same places and can be compared with
    // each other.
    const auto spots = batch::SpotPositions(batch::RegionFromTexts(*area));
    // One entry for each frame number, with the number as index: a highest frame of 300 needs 301
    // entries because counting starts at 0.
    std::vector<batch::FrameMeasure> measures(static_cast<size_t>(range->highest) + 1);
    for (int n = 0; n <= range->highest; ++n) {
        const auto path = batch::FramePath(range->prefix, n);
        std::error_code ec;
        // A missing frame keeps its default entry, so it is neither measured nor unreadable and
        // the later frames keep their places.
        if (!fs::is_regular_file(util::PathFromUtf8(path), ec)) {
            continue;
        }
        auto& m = measures[static_cast<size_t>(n)];
        auto values = batch::MeasureFrameFile(path, spots);
        if (values) {
            m.kind = batch::FrameMeasure::Kind::Measured;
            m.values = *values;
        } else {
            // An unreadable frame is reported and marked, and the loop goes on, so one bad file
            // doesn't hide the state of the others.
            m.kind = batch::FrameMeasure::Kind::Unreadable;
            err << "nemacli verify: " << values.error() << "\n";
        }
    }
    // Judging has to wait until all frames are measured, since a frame is compared with the
    // average of the folder.
    const auto result = batch::JudgeFrames(measures, range->prefix.file);
    auto lines = batch::CheckFileHeader(folder);
    lines.insert(lines.end(), result.lines.begin(), result.lines.end());
    const auto checkFile = util::JoinPath(install, batch::kCheckFileName);
    // Comes before the renaming: if the check file can't be written, the command ends here and no
    // frame has been moved.
    auto written = util::WriteLinesCrLf(util::PathFromUtf8(checkFile), lines);
    if (!written) {
        err << "nemacli verify: " << written.error() << "\n";
        return 1;
    }
    out << "check file: " << checkFile << "\n";
    std::string list;
    for (int n : result.errors) {
        // Puts a space before every number but the first, so the errors 3 and 17 are printed as "3
        // 17".
        list += (list.empty() ? "" : " ") + std::to_string(n);
    }
    out << "reading errors: " << (list.empty() ? "none" : list) << "\n";
    int status = 0;
    if (rename) {
        for (int n : result.errors) {
            // The copy under the moved name is made first and FinishMove completes the move. Its
            // text is the only sign of success: anything not starting with "OK" sets the exit
            // status to 1, but the remaining frames are still handled.
            batch::CopyToMovedName(range->prefix, n);
            const auto message = batch::FinishMove(range->prefix, n);
            out << message << "\n";
            if (message.rfind("OK", 0) != 0) {
                status = 1;
            }
        }
    }
    return status;
}

constexpr const char* kActivityUsage = "usage: nemacli activity FOLDER [--max N] [--microbeam]\n";

// Feeds the frames in order through one ActivityRun, which gathers them into blocks and keeps the
// running sum. Frames can't be skipped or reordered without changing the blocks.
int ActivityCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string folder;
    std::optional<int> max;
    bool micro = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--max") {
            int n = 0;
            // The test for a following argument stands first, so args[i + 1] is not read past the
            // end. The sign is tested separately because ReadInt accepts negative numbers.
            if (i + 1 >= args.size() || !ReadInt(args[i + 1], n) || n < 0) {
                err << "nemacli activity: --max needs a frame number (0 or more)\n";
                return 1;
            }
            max = n;
            ++i;
        } else if (a == "--microbeam") {
            micro = true;
        } else if (!a.empty() && a[0] == '-') {
            err << "nemacli activity: unknown option " << a << "\n" << kActivityUsage;
            return 1;
        } else if (folder.empty()) {
            folder = a;
        } else {
            err << kActivityUsage;
            return 1;
        }
    }
    if (folder.empty()) {
        err << kActivityUsage;
        return 1;
    }
    if (!IsFolder(folder)) {
        err << "nemacli activity: " << folder << ": no such folder\n";
        return 1;
    }
    // Both are needed: the prefix of frame 0 builds the file names, and the range gives the last
    // frame when --max is missing.
    const auto prefix = batch::FindPrefixFrameZero(folder);
    const auto range = batch::FindFrameRange(folder);
    if (!prefix || !range) {
        err << "nemacli activity: " << folder << ": File 0 not found (no frame *f0.jpg)\n";
        return 1;
    }
    // --max is not limited to the highest frame found. Numbers beyond it have no file and are
    // treated as missing frames, which repeat the previous picture.
    const int last = max ? *max : range->highest;
    const auto size = batch::PictureSizeFor(micro);
    // The run is set up for one picture width, so the same size must be used for every picture
    // added to it.
    batch::ActivityRun run(size.width);
    // The last usable picture, kept across block borders, so that a gap at the start of a block is
    // filled from the block before.
    batch::PixelRow previous;
    for (int n = 0; n <= last; ++n) {
        auto picture = batch::PictureOfFrame(batch::FramePath(*prefix, n), size);
        if (batch::IsUsablePicture(picture)) {
            previous = picture;
        } else {
            picture = previous; // as on the screen: the previous picture again
        }
        // True when this frame completes a block, so n is the block's last frame. With blocks of
        // ten, n = 19 gives 19 + 1 - 10 = 10 and the line says "frames 10-19". Frames left over at
        // the end, such as 300 to 304, get no line.
        if (run.add(picture)) {
            out << "block " << run.blocks() << " frames " << n + 1 - batch::kBlockFrames << "-" << n
                << " activity " << run.lastBlock().value << " running " << run.total() << "\n";
        }
    }
    out << "ACTIVITY= " << run.total() << "\n";
    return 0;
}

// Built during static initialization, like kActivity below; the usage texts are constexpr and so
// are ready before either.
const CommandRegistrar kVerify(Command{
    "verify", "find frames damaged in transfer; write verificador.txt",
    std::string(kVerifyUsage) +
        "\nMeasures every frame FOLDER/<prefix><n>.jpg at five spots around the plate and\n"
        "marks the frames whose brightness departs more than 6 % from the folder average\n"
        "at any spot. Writes DIR/verificador.txt (default: the current folder) and prints\n"
        "the reading errors. The plate region comes from --area, else from training.dat of\n"
        "the acquisition (FOLDER without a trailing img), else of DIR, else 335 1170 215\n"
        "1035. --rename moves each flagged frame out of the sequence as <prefix><n>m.jpg.\n"
        "Exit status 1 on a missing folder, bad option or failed rename.\n",
    VerifyCommand});

const CommandRegistrar kActivity(Command{
    "activity", "activity of a folder of frames in blocks of ten, with the running sum",
    std::string(kActivityUsage) +
        "\nReduces frames 0 to N (default: the highest frame) of FOLDER to gray pictures\n"
        "(1/8; 1/4 with --microbeam), takes them in blocks of ten and prints each block's\n"
        "activity and the running sum, then \"ACTIVITY= \" and the sum. A missing frame\n"
        "repeats the previous picture. Exit status 1 on a missing folder or bad option.\n",
    ActivityCommand});

} // namespace
} // namespace nd::cli
