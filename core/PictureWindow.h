// What the strip's commands need to know of one picture window: its slot,
// its form and image control, its save button, its caption and its undo
// routines. The windows' unit makes one for each picture window; the
// subsystems work through it and never include a window.
#pragma once

#include "core/AppState.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"

// What a function run or a mix keeps of the picture as it was before it, for
// the actions that may follow. The desktop program keeps both, since its user
// may do anything next; the batch tool, which sees every step of its run
// before the first, keeps each only when a later step can use it.
struct KeptBeforeRun {
    bool UndoSnapshot = true;  // an undo may follow
    // The window's display image as it was: a failed function run leaves it
    // shown (and saved), so it matters only when something follows a failure.
    bool ShownPicture = true;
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
