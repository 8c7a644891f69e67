#include "Unit1.h"

void TForm1::Open1Window(TObject *) {}
void TForm1::Open2Window(TObject *) {}
