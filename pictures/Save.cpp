#include "Unit1.h"

void TForm1::Save1Window(TObject *) {}
void TForm1::PrSave2Window(TObject *) {}
