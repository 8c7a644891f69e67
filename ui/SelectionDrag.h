// The mouse work both picture windows share: the selection drag with its
// rubber band and outline, the selection caption and the colour pick.
#pragma once

#include <string>

#include "core/AppState.h"
#include "platform/forms/ExtCtrls.h"

struct DragState {
    bool &Dragging;
    int &StartX;
    int &StartY;
};

// " (X1 Y1 X2 Y2)": the slot's stored corners in that order.
std::string SelectionCaption(const LoadingPicture &slot);

void StartDrag(DragState drag, int X, int Y);
// The slot's picture at (0, 0), then a white box with a black border from the
// drag start to the pointer.
void DrawRubberBand(TImage &image, const LoadingPicture &slot, DragState drag, int X, int Y);
// Ends the drag: stores the corners, applies the click rule and, for a real
// drag, outlines the selection.
void FinishDrag(TImage &image, LoadingPicture &slot, DragState drag, int X, int Y);
// Shows the display image's colour at (X, Y) on the colour panel.
void PickColour(TImage &image, int X, int Y);
