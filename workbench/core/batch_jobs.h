#pragma once
// Background batches: writing and starting one (tracking, z-stack, mass tracking,
// microbeam), following it on the progress monitor, ending one past its time cap, and
// the track rebuild after it. A batch remembers its own acquisition folder and frame
// stem, so a mass job running batches over other acquisitions leaves the loaded one alone.
#include <string>

#include "platform/batch_script.h"
#include "workbench/core/workbench_context.h"

namespace nd::workbench {

// The kinds the progress monitor tells apart (the numbers are the ones the batch files'
// progress conventions were written for).
enum class JobKind { None = 0, Tracking = 1, ZStack = 2, MassTracking = 3, Microbeam = 5 };

class BatchJobs {
public:
    explicit BatchJobs(WorkbenchContext& context) : c_(context) {}

    void reprocessImages(); // cmd_reprocess
    void reprocessRoutes(); // mn_reprocess
    void exportZStack();    // mn_zstack
    int monitorIntervalMs() const { return 100; }
    void monitorTick(); // Timeracq
    JobKind jobKind() const { return jobKind_; }
    bool jobFinished() const { return jobFinished_; }

    // For the mass jobs: one batch per acquisition, each waited for.
    void expectJob() { jobFinished_ = false; }
    bool startBatch(const platform::BatchScript& script, JobKind kind, const std::string& folder,
                    const std::string& stem);
    void zStackBatch(const std::string& folder, bool openWhenDone);
    // Waits (on the clock) until the batch finished, STOP was pressed or the cap passed.
    void waitForJob();
    // Ends the batch a wait gave up on; true when it had not finished.
    bool endOverdueBatch();
    void rebuildAfterBatch(const std::string& folder, bool ask);

private:
    bool anotherBatchRunning();
    bool startTrackingBatch();
    bool startMicrobeamBatch();
    // The monitor's tick per kind of batch.
    void followFrames();
    void followMass();
    void followMicrobeam();
    void keepFollowing();
    std::string jobFrame(int n) const;
    std::string blockPicture(int block) const;

    WorkbenchContext& c_;
    JobKind jobKind_ = JobKind::None;
    std::string batchProgram_; // the interpreter of the last batch started
    std::string jobFolder_, jobStem_;
    bool jobFinished_ = false;
    int blocksShown_ = 0;
    std::string lastFrameShown_;
};

} // namespace nd::workbench
