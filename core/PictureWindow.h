// What the strip's commands need to know of one picture window: its slot,
// its form and image control, its save button, its caption and its undo
// routines. The windows' unit makes one for each picture window; the
// subsystems work through it and never include a window.
#pragma once

#include "core/AppState.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"

// What the actions after the one under way will use, so that work nothing
// uses is left out. The desktop program's user may do anything next: it
// keeps everything. The batch tool sees every step of its run before the
// first and says before each step what the later ones use.
struct LaterUse {
    // An undo may follow: a function run or a mix keeps the undo snapshot.
    bool UndoSnapshot = true;
    // Something follows a failed function run, which leaves the window's
    // display image as it was (shown, and saved): the run keeps it.
    bool ShownPicture = true;
    // A function runs on the picture this open reads: it is read into memory
    // a module's worker maps, so the run copies nothing.
    bool ModuleMemory = false;
};

struct PictureWindow {
    LoadingPicture &Slot;
    TForm &Form;
    TImage &Image;
    TSpeedButton &SaveButton;
    const char *Caption;    // the window's own caption, "Окно 1" or "Окно 2"
    void (*SaveUndo)();     // the snapshot of this window's picture
    void (*RestoreUndo)();  // the snapshot back into this window's picture
};

// Shows the slot's picture in the window after a function run or an undo:
// the image control takes the picture's size, and a display image of another
// size is built anew at the picture's size (as opening builds it), so what
// the window shows and saves is the whole picture and nothing else.
void ShowSlotPicture(const PictureWindow &window);

// Whether the program may end now: true when neither picture has unsaved
// changes, otherwise the user's answer to one question (Да/Нет) that names
// the windows whose changes would be lost.
bool MayEndWithUnsavedChanges();
