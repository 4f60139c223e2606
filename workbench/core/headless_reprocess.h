#pragma once
// Reprocessing without a screen: the same batch the workbench writes, run to its end by
// /bin/sh (cmd on Windows), then the same track rebuild. Without a screen nobody looks at
// the batch file, so a tracking run may instead convert and detect each frame in process,
// through the same functions picdec and blobscan/pulsemark run, with no shell and no
// child process per frame (half the time per frame). nemacli reprocess runs several
// acquisitions at a time; nothing here is shared between two runs but the install folder.
#include <functional>
#include <iosfwd>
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
    // Tracking and mass reprocessing: frames converted and detected in this process rather
    // than by the batch (the microbeam batch always runs as a batch). The results are the
    // batch's byte for byte.
    bool inProcess = false;
    // In process: called after every frame with the frames done and the frames in all.
    std::function<void(int done, int total)> onFrame;
    // In process: where the messages of the tools' steps go (what their stderr would show);
    // nowhere when null.
    std::ostream* messages = nullptr;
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
