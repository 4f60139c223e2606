#pragma once
// Jobs over several selected acquisitions: mass reprocessing with the remembered
// origin's training, and z-stack sequences. Each entry runs as a batch of its own folder;
// the loaded acquisition stays what it was.
#include <functional>
#include <string>
#include <vector>

#include "workbench/core/batch_jobs.h"
#include "workbench/core/workbench_context.h"

namespace nd::workbench {

class MassJobs {
public:
    MassJobs(WorkbenchContext& context, BatchJobs& batches) : c_(context), batches_(batches) {}

    void reprocessUsingTraining(const std::vector<std::string>& selected);
    void exportZStackSequence(const std::vector<std::string>& selected); // mn_zseq

private:
    // Runs `each` for the selected acquisitions, in list order, with the progress panel up;
    // STOP ends the loop between acquisitions. False when `each` gave up (and cleaned up).
    bool forEachSelected(const std::string& startMessage, const std::vector<std::string>& selected,
                         const std::function<bool(const std::string&)>& each);
    void finish(bool openProject);

    WorkbenchContext& c_;
    BatchJobs& batches_;
};

} // namespace nd::workbench
