// What a run tells besides the steps' own output: every box and every step
// the tool could not perform as one line on standard error that names its
// step, a progress line as each step ends, and the report of failed steps.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "batch/Steps.h"

class RunLog {
public:
    RunLog(bool quiet, bool progress);
    ~RunLog();
    RunLog(const RunLog &) = delete;
    RunLog &operator=(const RunLog &) = delete;

    // Opens (empties) the report file; false with the reason when it cannot.
    bool OpenReport(const std::string &path, std::string &reason);

    void StartStep(const Step &step, int number, int total);
    // A box's text on one line; before the first step it belongs to start-up.
    void Box(const std::string &text);
    // Why the tool could not perform the current step; printed even when quiet.
    void Failure(const std::string &reason);
    // Ends the current step (its progress and report lines); whether it
    // failed. A box shown after it still counts as the step's.
    bool EndStep();
    // Whether the current step has shown a box or failed so far.
    bool StepHasTexts() const { return !texts_.empty(); }

    // For an exit handler: when the process ends inside a step (a module
    // called exit()), the step is told and reported as failed, so a script
    // learns which one it was.
    static void TellStepCutShort();

private:
    void Print(const std::string &text);
    void Report();  // the current step's report line

    bool quiet_;
    bool progress_;
    std::FILE *report_ = nullptr;
    static RunLog *live_;
    const Step *step_ = nullptr;
    bool stepEnded_ = true;
    int number_ = 0;
    int total_ = 0;
    std::vector<std::string> texts_;  // of the current step's boxes and failures
};
