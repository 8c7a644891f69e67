// The strip's open and save buttons.
#include "pictures/PictureFiles.h"
#include "ui/Unit1.h"

void TForm1::Open1Window(TObject *) { OpenPicture(*OpenPictureDialog1, PictureWindow1()); }

void TForm1::Open2Window(TObject *) { OpenPicture(*OpenPictureDialog1, PictureWindow2()); }

void TForm1::Save1Window(TObject *) { SavePicture(*SavePictureDialog1, PictureWindow1()); }

void TForm1::PrSave2Window(TObject *) { SavePicture(*SavePictureDialog1, PictureWindow2()); }
