#include "Overlay.h"

#include "AppState.h"
#include "Unit1.h"
#include "Unit2.h"

void TForm1::CheckBox3Click(TObject *) {}

void DrawOverlayPreview(int, int) {}

void RunOverlayPass(int, int) {}

TColor BlendPixel(TColor P, TColor) { return P; }
