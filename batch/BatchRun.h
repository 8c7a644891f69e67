// Performs the steps in the program's windows as a user would.
#pragma once

#include <vector>

#include "batch/BatchResponder.h"
#include "batch/Steps.h"

class BatchRun {
public:
    BatchRun(BatchResponder &responder, bool keepGoing) : responder_(responder), keepGoing_(keepGoing) {}

    // Runs the steps in order; the exit status: 0 when every step ran and no
    // box was shown, else 1. Without keep-going the run stops after the step
    // that showed a box or could not be performed.
    int Run(const std::vector<Step> &steps);

private:
    // False when the step cannot be performed at all (reported on stderr).
    bool Perform(const Step &step);

    bool Open(const Step &step);
    bool Save(const Step &step);
    bool Pointer(const Step &step);
    void Color(const Step &step);
    void PrintState();
    void PrintFunctions();

    BatchResponder &responder_;
    bool keepGoing_;
};
