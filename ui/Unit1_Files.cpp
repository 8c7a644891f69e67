// The strip's open and save buttons; a file read or written is recorded
// under the name chosen in the dialog.
#include "core/RunCopy.h"
#include "pictures/Open.h"
#include "pictures/Save.h"
#include "record/Recorder.h"
#include "ui/RunAhead.h"
#include "ui/Unit1.h"

// An open checks that the picture and its copies fit in the memory free:
// a copy made ahead for a run must not change its answer (freed, its memory
// is kept for the next copy, and given back when the check needs it).
void TForm1::OpenIntoWindow(int window) {
    RunAheadHold hold;  // no copy begins again while the dialog is open
    DropPreparedRunCopy();
    if (!OpenPicture(*OpenPictureDialog1, PictureWindowOf(window), laterUse_.ModuleMemory)) return;
    RecordOpen(window, OpenPictureDialog1->FileName);
    PrepareRunAhead(window);
}

void TForm1::Open1Window(TObject *) { OpenIntoWindow(1); }

void TForm1::Open2Window(TObject *) { OpenIntoWindow(2); }

void TForm1::Save1Window(TObject *) {
    if (SavePicture(*SavePictureDialog1, PictureWindow1())) RecordSave(1, SavePictureDialog1->FileName);
}

void TForm1::PrSave2Window(TObject *) {
    if (SavePicture(*SavePictureDialog1, PictureWindow2())) RecordSave(2, SavePictureDialog1->FileName);
}
