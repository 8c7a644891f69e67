// Picture window 1 ("Окно 1"): shows picture 1, takes selections and colour
// picks, and is where overlay mode mixes picture 2's selection in.
#pragma once

#include <memory>

#include "platform/graphics/Graphics.h"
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
    void Image1MouseLeave(TObject *Sender);
};

extern TForm2 *Form2;
extern TBitmap *OverlayBitmap;  // picture 2's selection as cut when overlay mode was turned on

namespace Unit2 {
// Drag and pass state of picture window 1.
extern bool Dragging1;
extern int DragX1;
extern int DragY1;
extern bool Busy1;  // an overlay pass is under way

void SaveUndo();     // snapshot of picture 1; enables the undo button
void RestoreUndo();  // snapshot back into picture 1, drawn into Image1

void RedrawPicture();                            // picture 1 drawn into Image1
void TakeOverlay(std::unique_ptr<TBitmap> cut);  // replaces OverlayBitmap
void ResetWindowState();                         // drag and pass state, overlay picture
}  // namespace Unit2

// The mixing pass with the overlay's top-left corner at (X, Y): snapshot,
// every column of picture 1 with the progress caption and a message pump
// after each, then picture 1 redrawn. Window 1 ignores its mouse meanwhile.
void RunOverlayPass(int X, int Y);
// One pixel of the mix with the strip's settings as they stand: P is picture
// 1's pixel, O the overlay's.
TColor BlendPixel(TColor P, TColor O);
