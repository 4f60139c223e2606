#pragma once
// The microbeam block batch: ten reduced conversions, one differencing run and ten
// deletions, written from one list of steps as a Windows batch file (micro\mosaic.bat)
// or a POSIX shell script (micro/mosaic.sh), and the activity total shown after a block.
#include <functional>
#include <string>
#include <vector>

namespace nd::acquisition {

struct ScriptStep {
    enum class Kind { Blank, Run, Remove };
    Kind kind = Kind::Blank;
    std::string program;           // Run: full path of the program
    std::vector<std::string> args; // Run: its arguments
    std::string path;              // Remove: the file deleted
};

enum class ScriptDialect { WindowsBatch, PosixShell };

// The dialect of this platform.
ScriptDialect NativeScriptDialect();

// The script text: a batch file with CR LF line ends and the arguments as they stand
// (the file paths the batch handles are built from the installation folder and cleaned
// names, which hold no blanks), or a /bin/sh script with every word single-quoted and
// "rm -f" for deletions.
std::string RenderScript(const std::vector<ScriptStep>& steps, ScriptDialect dialect);

struct BlockBatchInput {
    std::string picdec;                 // full path of picdec
    std::string beamgrid;               // full path of beamgrid
    std::string prefix;                 // frame prefix P
    int reduction = 8;                  // N
    int xs = 0, xe = 0, ys = 0, ye = 0; // window in reduced pixels
    int block = 1;                      // k
    std::function<bool(const std::string& path)> exists;
};

struct BlockBatch {
    std::vector<ScriptStep> steps;
    int lastBlockFrame = 0;
};

// Block k covers frames 10(k-1) .. 10(k-1)+9. A missing frame repeats the conversion
// step before it (a blank line when the first is missing) and the last frame present,
// so beamgrid always gets ten -f options. `lastBlockFrame` is carried over from the
// previous block.
BlockBatch BuildBlockBatch(const BlockBatchInput& in, int lastBlockFrame, ScriptDialect dialect);

// The file name of the batch inside the acquisition folder's micro folder.
std::string BlockBatchFileName(ScriptDialect dialect);

// The sum of the activity values in resmicro.txt (the text after each non-empty line's
// first blank, read as a number), rounded halves to even; 0 without the file.
long long ActivityTotal(const std::string& resmicroPath);

} // namespace nd::acquisition
