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
    void Perform(const OpenStep &step);
    void Perform(const SaveStep &step);
    void Perform(const DragStep &step);
    void Perform(const ClickStep &step);
    void Perform(const MoveStep &step);
    void Perform(const ColorStep &step);
    void Perform(const FunctionStep &step);
    void Perform(const ApplyStep &step);
    void Perform(const UndoStep &step);
    void Perform(const TransparencyStep &step);
    void Perform(const KeyStep &step);
    void Perform(const OverlayStep &step);
    void Perform(const WindowStep &step);
    void Perform(const StateStep &step);
    void Perform(const FunctionsStep &step);
    void Perform(const ReloadStep &step);

    std::vector<LaterUse> LaterUses(const std::vector<Step> &steps) const;
    void ForgetPicture(int window);
    // Whether the window's picture can take pointer events; tells the log when not.
    bool PointerWindowShown(int window);
    void PrintState();
    void EndPrinting();
    void PrintFunctions();

    BatchResponder &responder_;
    RunLog &log_;
    bool keepGoing_;
};
