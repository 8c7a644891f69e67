// The picture open and save dialogs.
#pragma once

#include <string>

#include "platform/forms/Controls.h"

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
    std::string Title;  // empty: "Открыть рисунок" or "Сохранить рисунок"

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
