#pragma once
// The microbeam block batch: ten reduced conversions, one differencing run and ten
// deletions, one list of steps written as a Windows batch file (micro\mosaic.bat) or a
// POSIX shell script (micro/mosaic.sh), and the activity total shown after a block.
#include <functional>
#include <string>

#include "platform/batch_script.h"

namespace nd::acquisition {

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
    platform::BatchScript script;
    int lastBlockFrame = 0;
};

// Block k covers frames 10(k-1) .. 10(k-1)+9. A missing frame repeats the conversion
// step before it (a blank line when the first is missing) and the last frame present,
// so beamgrid always gets ten -f options. `lastBlockFrame` is carried over from the
// previous block.
BlockBatch BuildBlockBatch(const BlockBatchInput& in, int lastBlockFrame);

// The file name of the batch inside the acquisition folder's micro folder.
std::string BlockBatchFileName(platform::ScriptDialect dialect);

} // namespace nd::acquisition
