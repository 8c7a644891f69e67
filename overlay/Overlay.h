// Overlay mode: picture 2's selection follows the pointer over picture
// window 1, and every press there mixes it into picture 1.
#pragma once

#include "platform/graphics/Graphics.h"

// Picture 1 at (0, 0) in window 1's display image, then the overlay, opaque,
// with its top-left corner at (X, Y).
void DrawOverlayPreview(int X, int Y);
// The mixing pass with the overlay's top-left corner at (X, Y): snapshot,
// every column of picture 1 with the progress caption and a message pump
// after each, then picture 1 redrawn.
void RunOverlayPass(int X, int Y);
// One pixel of the mix: P is picture 1's pixel, O the overlay's.
TColor BlendPixel(TColor P, TColor O);
