#pragma once
// Reprocessing without a screen: the same batch the workbench writes, run to its end by
// /bin/sh (cmd on Windows), then the same track rebuild. nemacli reprocess runs it one
// acquisition after another.
#include <optional>
#include <string>

#include "platform/batch_script.h"
#include "util/expected.h"

namespace nd::workbench {

// The frame name stem of an acquisition ("c" + device tag + "f"): taken from the first
// frame file of its img folder, lowest frame number first. Empty when there is none.
std::string FrameStemOf(const std::string& acquisitionFolder);

struct HeadlessReprocessOptions {
    std::string installFolder; // where picdec, blobscan, pulsemark and beamgrid live
    // Where the batch and its progress file are written. Each run gets a folder of its own,
    // so runs on one installation (a cluster's jobs) never share a cmdout.dat.
    std::string workFolder;
    bool microbeam = false;
    bool roundedOrganism = false;
    // Mass reprocessing: this acquisition's training.dat and descriptor.dat are copied in
    // and its detector options used.
    std::optional<std::string> trainingFrom;
    platform::ScriptDialect dialect = platform::NativeScriptDialect();
};

struct HeadlessReprocessResult {
    int frames = 0; // frames the batch covered
    bool framesAbove300 = false;
    std::string takenOut; // frames the bad-frame filter took out
    int tracks = 0;       // tracking: tracks rebuilt
    long rows = 0;
    std::string badFrames; // microbeam: the bad-frame check
};

util::Expected<HeadlessReprocessResult> ReprocessHeadless(const std::string& acquisitionFolder,
                                                          const HeadlessReprocessOptions& options);

} // namespace nd::workbench
