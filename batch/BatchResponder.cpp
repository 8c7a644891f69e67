/*
 * Answers the program's boxes and dialogs without a user. A box is flattened to one line, logged
 * and answered, except for replace questions during a save, which get Yes before the log is
 * reached. Dialog answers are set beforehand and used up by the first dialog that asks.
 */
#include "batch/BatchResponder.h"

#include <algorithm>

namespace {

bool Offers(const ModalBox &box, TMsgDlgBtn button) {
    return std::find(box.buttons.begin(), box.buttons.end(), button) != box.buttons.end();
}

bool IsReplaceQuestion(const ModalBox &box) {
    return box.type == TMsgDlgType::mtConfirmation && Offers(box, TMsgDlgBtn::mbYes);
}

// A box's text on one line: line breaks become blanks.
std::string OneLine(const std::string &text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Drops the first half of a CR LF pair, so "a\r\nb" becomes "a b" with one blank, not two.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return line;
}

}  // namespace

TModalResult BatchResponder::Box(const ModalBox &box) noexcept {
    if (saving_ && IsReplaceQuestion(box)) return mrYes;
    std::string line = box.type == TMsgDlgType::mtError ? "error: " : "";
    line += OneLine(box.text);
    log_.Box(line);
    if (startingUp_) ++startUpBoxes_;
    return Offers(box, TMsgDlgBtn::mbYes) ? mrYes : mrOk;
}

std::optional<FileDialogAnswer> BatchResponder::FileDialog(const FileDialogRequest &request) noexcept {
    if (!fileAnswer_) return std::nullopt;
    FileDialogAnswer answer{*fileAnswer_, request.filterIndex};
    fileAnswer_.reset();
    return answer;
}

std::optional<TColor> BatchResponder::ColorDialog(TColor) noexcept {
    // Copied before the reset, so a second dialog finds no answer.
    auto answer = colorAnswer_;
    colorAnswer_.reset();
    return answer;
}

bool BatchResponder::TakeBackFileAnswer() {
    // FileDialog empties the answer when it uses it, so an empty one here means it was taken.
    bool taken = !fileAnswer_;
    fileAnswer_.reset();
    return taken;
}
