// The strip's open and save buttons; a file read or written is recorded
// under the name chosen in the dialog.
#include "pictures/PictureFiles.h"
#include "record/Recorder.h"
#include "ui/Unit1.h"

void TForm1::Open1Window(TObject *) {
    if (OpenPicture(*OpenPictureDialog1, PictureWindow1(), laterUse_.ModuleMemory))
        RecordOpen(1, OpenPictureDialog1->FileName);
}

void TForm1::Open2Window(TObject *) {
    if (OpenPicture(*OpenPictureDialog1, PictureWindow2(), laterUse_.ModuleMemory))
        RecordOpen(2, OpenPictureDialog1->FileName);
}

void TForm1::Save1Window(TObject *) {
    if (SavePicture(*SavePictureDialog1, PictureWindow1())) RecordSave(1, SavePictureDialog1->FileName);
}

void TForm1::PrSave2Window(TObject *) {
    if (SavePicture(*SavePictureDialog1, PictureWindow2())) RecordSave(2, SavePictureDialog1->FileName);
}
