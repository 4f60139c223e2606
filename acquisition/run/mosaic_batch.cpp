#include "acquisition/run/mosaic_batch.h"

#include "util/numbers.h"
#include "util/paths.h"
#include "util/text_file.h"

namespace nd::acquisition {

ScriptDialect NativeScriptDialect() {
#ifdef _WIN32
    return ScriptDialect::WindowsBatch;
#else
    return ScriptDialect::PosixShell;
#endif
}

namespace {

std::string ShellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

} // namespace

std::string RenderScript(const std::vector<ScriptStep>& steps, ScriptDialect dialect) {
    const bool windows = dialect == ScriptDialect::WindowsBatch;
    const std::string eol = windows ? "\r\n" : "\n";
    std::string text;
    for (const auto& s : steps) {
        switch (s.kind) {
        case ScriptStep::Kind::Blank:
            break;
        case ScriptStep::Kind::Run:
            text += windows ? s.program : ShellQuote(s.program);
            for (const auto& a : s.args) {
                text += " " + (windows ? a : ShellQuote(a));
            }
            break;
        case ScriptStep::Kind::Remove:
            text += windows ? "del " + s.path : "rm -f " + ShellQuote(s.path);
            break;
        }
        text += eol;
    }
    return text;
}

BlockBatch BuildBlockBatch(const BlockBatchInput& in, int lastBlockFrame, ScriptDialect dialect) {
    const bool windows = dialect == ScriptDialect::WindowsBatch;
    BlockBatch batch;
    batch.lastBlockFrame = lastBlockFrame;
    ScriptStep previous; // blank until a frame of this block exists
    std::vector<std::string> frameOptions;
    std::vector<ScriptStep> deletions;
    const int first = 10 * (in.block - 1);
    for (int j = first; j < first + 10; ++j) {
        const std::string frame = in.prefix + std::to_string(j);
        if (in.exists(frame + ".jpg")) {
            previous = ScriptStep{ScriptStep::Kind::Run,
                                  in.picdec,
                                  {"-grayscale", "-scale", "1/" + std::to_string(in.reduction),
                                   "-outfile", frame + ".pgm", frame + ".jpg"},
                                  {}};
            batch.lastBlockFrame = j;
        }
        batch.steps.push_back(previous);
        frameOptions.push_back("-f" + std::to_string(batch.lastBlockFrame));
        deletions.push_back(ScriptStep{ScriptStep::Kind::Remove, {}, {}, frame + ".pgm"});
    }
    ScriptStep grid{ScriptStep::Kind::Run,
                    in.beamgrid,
                    {in.prefix, "-xs" + std::to_string(in.xs), "-xe" + std::to_string(in.xe),
                     "-ys" + std::to_string(in.ys), "-ye" + std::to_string(in.ye)},
                    {}};
    grid.args.insert(grid.args.end(), frameOptions.begin(), frameOptions.end());
    grid.args.push_back(std::string("-omicro") + (windows ? "\\" : "/") + "m" +
                        std::to_string(in.block) + ".bmp");
    grid.args.push_back("-th6");
    grid.args.push_back("-q");
    batch.steps.push_back(grid);
    batch.steps.insert(batch.steps.end(), deletions.begin(), deletions.end());
    return batch;
}

std::string BlockBatchFileName(ScriptDialect dialect) {
    return dialect == ScriptDialect::WindowsBatch ? "mosaic.bat" : "mosaic.sh";
}

long long ActivityTotal(const std::string& resmicroPath) {
    auto lines = util::ReadLines(util::PathFromUtf8(resmicroPath));
    if (!lines) {
        return 0;
    }
    double sum = 0;
    for (const auto& line : *lines) {
        const auto blank = line.find(' ');
        if (line.empty() || blank == std::string::npos) {
            continue;
        }
        sum += util::LeadingNumber(std::string_view(line).substr(blank));
    }
    return util::RoundToInteger(sum);
}

} // namespace nd::acquisition
