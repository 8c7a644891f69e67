#include "ui/Unit2.h"

#include "core/AppState.h"
#include "overlay/Overlay.h"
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
}  // namespace

TForm2::TForm2() {
    SetCaption("Окно 1");
    SetBounds(233, 142, 200, 200);
    Image1 = CreateImage<TForm2>(0, 0, 9, 9, &TForm2::Image1MouseDown, &TForm2::Image1MouseMove,
                             &TForm2::Image1MouseUp);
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
        RunOverlayPass(X, Y);
        return;
    }
    if (Button == TMouseButton::mbRight) PickColour(*Image1, X, Y);
    if (Button == TMouseButton::mbLeft) StartDrag(Drag(), X, Y);
}

void TForm2::Image1MouseMove(TObject *, TShiftState, int X, int Y) {
    if (Busy1) return;
    SetCaption(SelectionCaption(Picture1));
    if (Dragging1) DrawRubberBand(*Image1, Picture1, Drag(), X, Y);
    if (OverlayMode) DrawOverlayPreview(X, Y);
}

void TForm2::Image1MouseUp(TObject *, TMouseButton Button, TShiftState, int X, int Y) {
    if (Busy1 || OverlayMode) return;
    if (Button != TMouseButton::mbLeft) return;
    FinishDrag(*Image1, Picture1, Drag(), X, Y);
}
