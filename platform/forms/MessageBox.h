// The platform's modal box, below the application object and the dialogs:
// what a box is, the responder that answers boxes and dialogs in place of the
// user, and showing one box over its owner window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// One modal box as the user would see it.
struct ModalBox {
    enum class Kind { Message, Dialog, ErrorReport };
    Kind kind = Kind::Message;
    TMsgDlgType type = TMsgDlgType::mtCustom;  // the icon
    std::string caption;
    std::string text;
    std::vector<TMsgDlgBtn> buttons;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;      // "Name|*.a;*.b|Other|*.c"
    int filterIndex = 1;     // 1-based
    std::string initialDir;  // empty: where the last dialog ended
    std::string fileName;    // offered name
};

struct FileDialogAnswer {
    std::string fileName;  // the chosen path
    int filterIndex = 1;
};

// Answers every modal box and dialog instead of showing it, for code that
// drives the windows itself (tests, the batch tool). Installed from C++ only;
// the program has no switch for it.
class ModalResponder {
public:
    virtual ~ModalResponder() = default;
    virtual TModalResult Box(const ModalBox &box) = 0;
    virtual std::optional<FileDialogAnswer> FileDialog(const FileDialogRequest &request) = 0;
    virtual std::optional<TColor> ColorDialog(TColor initial) = 0;
};

void SetModalResponder(ModalResponder *responder);  // nullptr: show them for real
ModalResponder *CurrentModalResponder();

// What a button of a box says.
std::string ButtonCaption(TMsgDlgBtn button);

// Shows the box modally over owner (none: a box of its own) and answers the
// button pressed; Escape or the close button answer Cancel or No where the
// box has one, else OK. With a responder installed, the responder answers.
TModalResult ShowModalBox(const ModalBox &box, QWidget *owner);
