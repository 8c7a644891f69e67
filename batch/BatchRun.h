// Performs the steps in the program's windows as a user would.
#pragma once

#include <vector>

#include "batch/BatchResponder.h"
#include "batch/RunLog.h"
#include "batch/Steps.h"
#include "core/PictureWindow.h"

class BatchRun {
public:
    BatchRun(BatchResponder &responder, RunLog &log, bool keepGoing)
        : responder_(responder), log_(log), keepGoing_(keepGoing) {}

    // Runs the steps in order; the exit status: 0 when every step ran and no
    // box was shown, else 1. Without keep-going the run stops after the step
    // that showed a box or could not be performed.
    int Run(const std::vector<Step> &steps);

private:
    // A step that cannot be performed at all tells the log why.
    void Perform(const Step &step);

    std::vector<LaterUse> LaterUses(const std::vector<Step> &steps) const;
    void Open(const Step &step);
    void ForgetPicture(int window);
    void Save(const Step &step);
    void Pointer(const Step &step);
    void Color(const Step &step);
    void PrintState();
    void EndPrinting();
    void PrintFunctions();

    BatchResponder &responder_;
    RunLog &log_;
    bool keepGoing_;
};
