// The one-level undo: each picture window's snapshot and restore, and the
// undo button.
#include "core/AppState.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

void Unit2::SaveUndo() { TakeSnapshot(Picture1, true); }

void Unit2::RestoreUndo() {
    RestoreSnapshot(Picture1);
    Form2->Image1->Canvas()->Draw(0, 0, Picture1.Bitmap);
}

void Unit3::SaveUndo() { TakeSnapshot(Picture2, false); }

void Unit3::RestoreUndo() {
    RestoreSnapshot(Picture2);
    Form3->Image2->Canvas()->Draw(0, 0, Picture2.Bitmap);
}

void TForm1::SpeedButton7Click(TObject *) {
    if (UndoFromWindow1)
        Unit2::RestoreUndo();
    else
        Unit3::RestoreUndo();
    SpeedButton7->SetEnabled(false);
}
