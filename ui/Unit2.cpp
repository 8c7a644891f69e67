#include "ui/Unit2.h"

#include "core/AppState.h"
#include "overlay/Overlay.h"
#include "record/Recorder.h"
#include "ui/RunAhead.h"
#include "ui/SelectionDrag.h"
#include "ui/Unit1.h"

TForm2 *Form2 = nullptr;
TBitmap *OverlayBitmap = nullptr;

namespace Unit2 {
bool Dragging1 = false;
int DragX1 = 0;
int DragY1 = 0;
bool Busy1 = false;
}  // namespace Unit2

using namespace Unit2;

namespace {
DragState Drag() { return {Dragging1, DragX1, DragY1}; }

// Nothing else runs inside a column (the pump is between columns), so the
// strip's settings are read once for each.
MixSettings CurrentMixSettings() {
    return {Form1->UpDown1->Position(), Form1->CheckBox4->Checked(), Form1->Panel1->Color()};
}
}  // namespace

void Unit2::SaveUndo() {
    TakeSnapshot(Picture1, true, Form1->LaterUses().UndoSnapshot);
    Form1->SpeedButton7->SetEnabled(true);
}

void Unit2::RestoreUndo() {
    RestoreSnapshot(Picture1);
    ShowSlotPicture(PictureWindow1());
}

void Unit2::RedrawPicture() { Form2->Image1->Canvas()->Draw(0, 0, Picture1.Bitmap); }

void Unit2::TakeOverlay(std::unique_ptr<TBitmap> cut) {
    delete OverlayBitmap;
    OverlayBitmap = cut.release();
}

void Unit2::ResetWindowState() {
    Dragging1 = false;
    DragX1 = 0;
    DragY1 = 0;
    Busy1 = false;
    delete OverlayBitmap;
    OverlayBitmap = nullptr;
}

// Other handlers run inside the pump after every column and may replace or
// resize picture 1, re-cut the overlay or free either, so both are looked up
// afresh for every column and nothing of them is kept across a pump but W
// and N.
void RunOverlayPass(int X, int Y) {
    if (!Picture1.Bitmap) return;  // overlay mode cannot be on without it; no snapshot to take
    RunAheadHold hold;
    Unit2::SaveUndo();
    Picture1.Unsaved = true;
    Busy1 = true;
    const int W = Picture1.Bitmap->Width();
    const std::int64_t N = PassProgressDivisor(W, Picture1.Bitmap->Height());
    for (int i = 0; i < W; ++i) {
        TBitmap *picture = Picture1.Bitmap;
        const int H = picture ? picture->Height() : 0;
        if (picture && OverlayBitmap) MixColumn(*picture, *OverlayBitmap, i, X, Y, CurrentMixSettings());
        Form2->SetCaption(ProgressCaption(i, H, N, W));
        Application.ProcessMessages();
    }
    Busy1 = false;
    Unit2::RedrawPicture();
    PrepareRunAhead(1);
}

TColor BlendPixel(TColor P, TColor O) { return MixPixel(P, O, CurrentMixSettings()); }

TForm2::TForm2() {
    SetCaption("Окно 1");
    SetBounds(233, 142, 200, 200);
    Image1 =
        CreateImage<TForm2>(0, 0, 9, 9, &TForm2::Image1MouseDown, &TForm2::Image1MouseMove, &TForm2::Image1MouseUp);
    Image1->OnMouseLeave = [this](TObject *sender) { Image1MouseLeave(sender); };
}

void TForm2::FormHide(TObject *) { Form1->CheckBox1->SetChecked(false); }

void TForm2::FormShow(TObject *) {
    Form1->CheckBox1->SetChecked(true);
    DragX1 = 0;
    DragY1 = 0;
    Dragging1 = false;
    Busy1 = false;
}

void TForm2::Image1MouseDown(TObject *, TMouseButton Button, TShiftState, int X, int Y) {
    if (Busy1) return;
    if (OverlayMode) {
        RecordPress(1, Button, X, Y);
        RunOverlayPass(X, Y);
        return;
    }
    if (Button == TMouseButton::mbRight) {
        RecordPress(1, Button, X, Y);
        PickColour(*Image1, X, Y);
    }
    if (Button == TMouseButton::mbLeft) StartDrag(Drag(), X, Y);
}

void TForm2::Image1MouseMove(TObject *, TShiftState, int X, int Y) {
    if (Busy1) return;
    SetCaption(SelectionCaption(Picture1));
    if (Dragging1) DrawRubberBand(*Image1, Picture1, Drag(), X, Y);
    if (OverlayMode) DrawOverlayPreview(*Image1, Picture1.Bitmap, OverlayBitmap, X, Y);
}

// The preview follows the pointer: it goes when the pointer leaves the window
// and comes back with the next move over it.
void TForm2::Image1MouseLeave(TObject *) {
    if (Busy1 || !OverlayMode) return;
    HideOverlayPreview(*Image1, Picture1.Bitmap);
}

void TForm2::Image1MouseUp(TObject *, TMouseButton Button, TShiftState, int X, int Y) {
    if (Busy1 || OverlayMode) return;
    if (Button != TMouseButton::mbLeft) return;
    RecordSelection(1, DragX1, DragY1, X, Y);
    FinishDrag(*Image1, Picture1, Drag(), X, Y);
}
