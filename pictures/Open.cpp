// Opening a BMP or JPEG file into a picture slot and showing it in that
// slot's picture window. Errors of the readers are not caught here: they end
// the open where they happen and reach the default error report.
#include "core/AppState.h"
#include "platform/graphics/Jpeg.h"
#include "pictures/PictureFiles.h"
#include "platform/system/SysUtils.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// Everything one open touches; the two windows differ only in these.
struct OpenTarget {
    LoadingPicture &slot;
    TForm &window;
    TImage &image;
    TSpeedButton &saveButton;
};

// Sizes the image control to the selection corners (the picture's size) and
// copies the slot's picture into a display image built at that size.
void ShowSlotPicture(OpenTarget &t) {
    t.image.SetWidth(t.slot.X2);
    t.image.SetHeight(t.slot.Y2);
    t.image.Canvas()->Draw(0, 0, t.slot.Bitmap);
}

void ReadJpeg(OpenTarget &t) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(t.slot.FileName);
    // Sized before decoding, so a decode that fails leaves a white picture
    // of the JPEG's size with its corners set.
    t.slot.Bitmap->SetWidth(jpeg.Width());
    t.slot.Bitmap->SetHeight(jpeg.Height());
    t.slot.X2 = jpeg.Width();
    t.slot.Y2 = jpeg.Height();
    jpeg.DrawTo(*t.slot.Bitmap);
    ShowSlotPicture(t);
}

void ReadBmp(OpenTarget &t) {
    t.slot.Bitmap->LoadFromFile(t.slot.FileName);
    t.slot.X2 = t.slot.Bitmap->Width();
    t.slot.Y2 = t.slot.Bitmap->Height();
    ShowSlotPicture(t);
}

void OpenInto(TOpenPictureDialog &dialog, OpenTarget t) {
    if (!dialog.Execute()) return;
    ClearPicture(t.slot);
    t.slot.Bitmap = new TBitmap();
    t.slot.FileName = dialog.FileName;
    t.image.SetPictureNil();
    if (NamesJpegFile(t.slot.FileName))
        ReadJpeg(t);
    else
        ReadBmp(t);
    t.window.SetBounds(0, 61, PictureWindowExtent(t.slot.X2, ScreenWidth, 15),
                       PictureWindowExtent(t.slot.Y2, ScreenHeight, 30));
    t.saveButton.SetEnabled(true);
    t.window.Show();
}

}  // namespace

int PictureWindowExtent(int pictureExtent, int screenExtent, int frame) {
    int limit = int(DivRoundHalfEven(3LL * screenExtent, 4));
    return pictureExtent > limit ? limit : pictureExtent + frame;
}

bool NamesJpegFile(const std::string &fileName) {
    std::string ext = LowerCaseAscii(ExtractFileExt(fileName));
    return ext == ".jpg" || ext == ".jpeg";
}

void TForm1::Open1Window(TObject *) {
    OpenInto(*OpenPictureDialog1, {Picture1, *Form2, *Form2->Image1, *SpeedButton3});
}

void TForm1::Open2Window(TObject *) {
    OpenInto(*OpenPictureDialog1, {Picture2, *Form3, *Form3->Image2, *SpeedButton4});
}
