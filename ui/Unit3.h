// Picture window 2 ("Окно 2"): shows picture 2 and takes selections and
// colour picks; it ignores the mouse while overlay mode is on.
#pragma once

#include "ui/PictureForm.h"

class TForm3 : public TPictureForm {
public:
    TForm3();
    TImage *Image2;

    void FormHide(TObject *Sender);
    void FormShow(TObject *Sender);
    void Image2MouseDown(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image2MouseMove(TObject *Sender, TShiftState Shift, int X, int Y);
    void Image2MouseUp(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
};

extern TForm3 *Form3;

namespace Unit3 {
extern bool Dragging2;
extern int DragX2;
extern int DragY2;

void SaveUndo();          // snapshot of picture 2; enables the undo button
void RestoreUndo();       // snapshot back into picture 2, drawn into Image2
void ResetWindowState();  // drag state
}  // namespace Unit3
