/*
 * Runs picture window 2, where a left drag selects part of picture 2 and a right press picks a
 * colour. The press starts the drag, moves draw the band, and the release records and finishes the
 * selection. The drag state lives in Unit3's globals, and overlay mode turns the mouse handlers
 * away before they touch it.
 */
#include "ui/Unit3.h"

#include "core/AppState.h"
#include "record/Recorder.h"
#include "ui/SelectionDrag.h"
#include "ui/Unit1.h"

TForm3 *Form3 = nullptr;

namespace Unit3 {
bool Dragging2 = false;
int DragX2 = 0;
int DragY2 = 0;
}  // namespace Unit3

using namespace Unit3;

namespace {
DragState Drag() { return {Dragging2, DragX2, DragY2}; }
}  // namespace

void Unit3::SaveUndo() {
    // The strip's one undo button serves both windows; Unit2 passes true here for picture 1.
    TakeSnapshot(Picture2, false, Form1->LaterUses().UndoSnapshot);
    Form1->SpeedButton7->SetEnabled(true);
}

void Unit3::RestoreUndo() {
    RestoreSnapshot(Picture2);
    ShowSlotPicture(PictureWindow2());
}

void Unit3::ResetWindowState() {
    Dragging2 = false;
    DragX2 = 0;
    DragY2 = 0;
}

TForm3::TForm3() {
    SetCaption("Окно 2");
    SetBounds(33, 141, 200, 200);
    Image2 =
        CreateImage<TForm3>(1, 0, 16, 9, &TForm3::Image2MouseDown, &TForm3::Image2MouseMove, &TForm3::Image2MouseUp);
}

// Keeps the strip's tick right however the window came to be hidden.
void TForm3::FormHide(TObject *) { Form1->CheckBox2->SetChecked(false); }

// Unlike picture window 1, showing this window keeps its drag state.
void TForm3::FormShow(TObject *) { Form1->CheckBox2->SetChecked(true); }

void TForm3::Image2MouseDown(TObject *, TMouseButton Button, TShiftState, int X, int Y) {
    if (OverlayMode) return;
    if (Button == TMouseButton::mbRight) {
        RecordPress(2, Button, X, Y);
        PickColour(*Image2, X, Y);
    }
    if (Button == TMouseButton::mbLeft) StartDrag(Drag(), X, Y);
}

void TForm3::Image2MouseMove(TObject *, TShiftState, int X, int Y) {
    if (OverlayMode) return;
    SetCaption(SelectionCaption(Picture2));
    if (Dragging2) DrawRubberBand(*Image2, Picture2, Drag(), X, Y);
}

void TForm3::Image2MouseUp(TObject *, TMouseButton Button, TShiftState, int X, int Y) {
    if (OverlayMode) return;
    if (Button != TMouseButton::mbLeft) return;
    // Recorded before FinishDrag gets the drag state, while DragX2 and DragY2 are as the drag left
    // them.
    RecordSelection(2, DragX2, DragY2, X, Y);
    FinishDrag(*Image2, Picture2, Drag(), X, Y);
}
