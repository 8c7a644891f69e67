#include "ui/SelectionDrag.h"

#include "ui/Unit1.h"

std::string SelectionCaption(const LoadingPicture &slot) {
    return " (" + std::to_string(slot.X1) + " " + std::to_string(slot.Y1) + " " + std::to_string(slot.X2) + " " +
           std::to_string(slot.Y2) + ")";
}

void StartDrag(DragState drag, int X, int Y) {
    drag.Dragging = true;
    drag.StartX = X;
    drag.StartY = Y;
}

void DrawRubberBand(TImage &image, const LoadingPicture &slot, DragState drag, int X, int Y) {
    image.Canvas()->Draw(0, 0, slot.Bitmap);
    image.DrawMarks([&](TCanvas &canvas) { canvas.Rectangle(drag.StartX, drag.StartY, X, Y); });
}

void FinishDrag(TImage &image, LoadingPicture &slot, DragState drag, int X, int Y) {
    drag.Dragging = false;
    image.Canvas()->Draw(0, 0, slot.Bitmap);
    slot.X1 = drag.StartX;
    slot.Y1 = drag.StartY;
    slot.X2 = X;
    slot.Y2 = Y;
    if (ApplyClickRule(slot)) return;  // a click selects the whole picture and draws no outline
    image.DrawMarks([&](TCanvas &canvas) {
        canvas.MoveTo(slot.X1, slot.Y1);
        canvas.LineTo(slot.X2, slot.Y1);
        canvas.LineTo(slot.X2, slot.Y2);
        canvas.LineTo(slot.X1, slot.Y2);
        canvas.LineTo(slot.X1, slot.Y1);
    });
}

void PickColour(TImage &image, int X, int Y) { Form1->SetPanelColor(image.Canvas()->Pixels(X, Y)); }
