// Modal message boxes and the common dialogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/graphics/Graphics.h"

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

// A box with the text and one OK button, no icon, titled with the
// application's title.
void ShowMessage(const std::string &text);
// A box of the given kind with the given buttons; the answer is the button.
TModalResult MessageDlg(const std::string &text, TMsgDlgType type, const std::vector<TMsgDlgBtn> &buttons);
// The default error report: text with a full stop added when its last
// character sorts after '.', error icon, OK, the application's title.
void ShowErrorReport(const std::string &text);

// What both picture file dialogs hold. Execute shows the dialog modally and
// answers whether the user confirmed; FileName then holds the chosen path and
// FilterIndex the chosen filter. With no InitialDir it starts where the last
// file dialog of the program ended.
class TPictureFileDialog : public TObject {
public:
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string FileName;

protected:
    bool Run(bool save);
};

// While it lives, the next file dialog is not shown: it answers as if the
// user had chosen the path in it (a file named on the command line or
// dropped on a window), and every dialog after that one runs as usual.
class ScopedFileChoice {
public:
    explicit ScopedFileChoice(const std::string &path);
    ~ScopedFileChoice();
    ScopedFileChoice(const ScopedFileChoice &) = delete;
    ScopedFileChoice &operator=(const ScopedFileChoice &) = delete;
};

// The picture open dialog; a typed name that does not exist is accepted.
class TOpenPictureDialog : public TPictureFileDialog {
public:
    bool Execute() { return Run(false); }
};

// The picture save dialog: it asks before a chosen file that exists is
// replaced, and adds no extension to the typed name.
class TSavePictureDialog : public TPictureFileDialog {
public:
    bool Execute() { return Run(true); }
};

// The colour dialog. It opens on Color, which keeps the last accepted colour.
class TColorDialog : public TObject {
public:
    TColor Color = clBlack;
    bool Execute();
};
