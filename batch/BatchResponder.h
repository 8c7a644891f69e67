// Answers the program's boxes and dialogs for kartina-batch: every box is
// printed as one line on standard error and answered OK (Yes for a
// question); file and colour dialogs take the answer the current step gave.
#pragma once

#include <optional>
#include <string>

#include "platform/forms/Dialogs.h"

class BatchResponder : public ModalResponder {
public:
    // noexcept: these run inside the program's handlers, whose error report
    // would otherwise turn a fault of the tool into an ordinary box.
    TModalResult Box(const ModalBox &box) noexcept override;
    std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest &request) noexcept override;
    std::optional<TColor> ColorDialog(TColor initial) noexcept override;

    // Boxes shown from now on count against the run.
    void EndStartUp() { startingUp_ = false; }
    int BoxesAfterStartUp() const { return boxesAfterStartUp_; }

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
    bool startingUp_ = true;
    bool saving_ = false;
    int boxesAfterStartUp_ = 0;
    std::optional<std::string> fileAnswer_;
    std::optional<TColor> colorAnswer_;
};
