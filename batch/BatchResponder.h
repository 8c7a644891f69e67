// Answers the program's boxes and dialogs for kartina-batch: every box goes
// to the run's log as one line and is answered OK (Yes for a question); file
// and colour dialogs take the answer the current step gave.
#pragma once

#include <optional>
#include <string>

#include "batch/RunLog.h"
#include "platform/forms/Dialogs.h"

class BatchResponder : public ModalResponder {
public:
    explicit BatchResponder(RunLog &log) : log_(log) {}

    // noexcept: these run inside the program's handlers, whose error report
    // would otherwise turn a fault of the tool into an ordinary box.
    TModalResult Box(const ModalBox &box) noexcept override;
    std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest &request) noexcept override;
    std::optional<TColor> ColorDialog(TColor initial) noexcept override;

    // Boxes shown until then are the start-up's (modules that failed to load).
    void EndStartUp() { startingUp_ = false; }
    int StartUpBoxes() const { return startUpBoxes_; }

    // The answer for the next file dialog (taken by it); without one a file
    // dialog is cancelled.
    void AnswerNextFileDialog(const std::string &path) { fileAnswer_ = path; }
    // Whether the answer was taken, and forgets it either way.
    bool TakeBackFileAnswer();
    void AnswerNextColorDialog(TColor color) { colorAnswer_ = color; }
    void ForgetColorAnswer() { colorAnswer_.reset(); }

    // While a save step runs, the questions whether to replace a file are
    // part of the step's answer: answered Yes, neither printed nor counted.
    void SetSaving(bool saving) { saving_ = saving; }

private:
    RunLog &log_;
    bool startingUp_ = true;
    bool saving_ = false;
    int startUpBoxes_ = 0;
    std::optional<std::string> fileAnswer_;
    std::optional<TColor> colorAnswer_;
};
