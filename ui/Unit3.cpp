#include "Unit3.h"

#include "AppState.h"
#include "SelectionDrag.h"
#include "Unit1.h"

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

TForm3::TForm3() {
    SetCaption("Окно 2");
    SetBounds(33, 141, 200, 200);
    Image2 = Own<TImage>(Client());
    Image2->SetBounds(1, 0, 16, 9);
    AttachImage(Image2);
    OnShow = [this](TObject *s) { FormShow(s); };
    OnHide = [this](TObject *s) { FormHide(s); };
    Image2->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
        Image2MouseDown(s, b, sh, x, y);
    };
    Image2->OnMouseMove = [this](TObject *s, TShiftState sh, int x, int y) { Image2MouseMove(s, sh, x, y); };
    Image2->OnMouseUp = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
        Image2MouseUp(s, b, sh, x, y);
    };
}

void TForm3::FormHide(TObject *) { Form1->CheckBox2->SetChecked(false); }

// Unlike picture window 1, showing this window keeps its drag state.
void TForm3::FormShow(TObject *) { Form1->CheckBox2->SetChecked(true); }

void TForm3::Image2MouseDown(TObject *, TMouseButton Button, TShiftState, int X, int Y) {
    if (OverlayMode) return;
    if (Button == TMouseButton::mbRight) PickColour(*Image2, X, Y);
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
    FinishDrag(*Image2, Picture2, Drag(), X, Y);
}
