// Picture window 1 ("Окно 1"): shows picture 1, takes selections and colour
// picks, and is where overlay mode mixes picture 2's selection in.
#pragma once

#include "ui/PictureForm.h"

class TForm2 : public TPictureForm {
public:
    TForm2();
    TImage *Image1;

    void FormHide(TObject *Sender);
    void FormShow(TObject *Sender);
    void Image1MouseDown(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseMove(TObject *Sender, TShiftState Shift, int X, int Y);
    void Image1MouseUp(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
};

extern TForm2 *Form2;
extern TBitmap *OverlayBitmap;  // picture 2's selection as cut when overlay mode was turned on

namespace Unit2 {
// Drag and pass state of picture window 1.
extern bool Dragging1;
extern int DragX1;
extern int DragY1;
extern bool Busy1;  // an overlay pass is under way

void SaveUndo();     // snapshot of picture 1
void RestoreUndo();  // snapshot back into picture 1, drawn into Image1
}  // namespace Unit2
