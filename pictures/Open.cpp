// Opening a BMP or JPEG file into a picture slot and showing it in that
// slot's picture window. Errors of the readers are not caught here: they end
// the open where they happen and reach the default error report.
#include "pictures/PictureFiles.h"

#include <unistd.h>

#include "core/AppState.h"
#include "pictures/StandardInput.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

namespace {

void ReadJpeg(const PictureWindow &t) {
    TJPEGImage jpeg;
    if (NamesStandardStream(t.Slot.FileName))
        jpeg.LoadFromMemory(ReadPictureStream(STDIN_FILENO, true));
    else
        jpeg.LoadFromFile(t.Slot.FileName);
    TBitmap::EnsureOpenedPictureFits(jpeg.Width(), jpeg.Height());
    // Sized before decoding, so a decode that fails leaves a white picture
    // of the JPEG's size with its corners set.
    t.Slot.Bitmap->SetWidth(jpeg.Width());
    t.Slot.Bitmap->SetHeight(jpeg.Height());
    t.Slot.X2 = jpeg.Width();
    t.Slot.Y2 = jpeg.Height();
    jpeg.DrawTo(*t.Slot.Bitmap);
    ShowSlotPicture(t);
}

void ReadBmp(const PictureWindow &t) {
    if (NamesStandardStream(t.Slot.FileName)) {
        std::vector<std::uint8_t> bytes = ReadPictureStream(STDIN_FILENO, false);
        DecodeBmp(bytes.data(), bytes.size(), *t.Slot.Bitmap);
    } else {
        t.Slot.Bitmap->LoadFromFile(t.Slot.FileName);
    }
    t.Slot.X2 = t.Slot.Bitmap->Width();
    t.Slot.Y2 = t.Slot.Bitmap->Height();
    ShowSlotPicture(t);
}

}  // namespace

bool OpenPicture(TOpenPictureDialog &dialog, const PictureWindow &t) {
    if (!dialog.Execute()) return false;
    ClearPicture(t.Slot);
    t.Slot.Bitmap = new TBitmap();
    t.Slot.FileName = dialog.FileName;
    t.Image.SetPictureNil();
    if (NamesJpegFile(t.Slot.FileName))
        ReadJpeg(t);
    else
        ReadBmp(t);
    t.Image.SetZoom(1.0);  // a picture opens unscaled, whatever the zoom of the last
    t.Form.SetBounds(0, PictureWindowTop, PictureWindowExtent(t.Slot.X2, ScreenWidth, 15),
                     PictureWindowExtent(t.Slot.Y2, ScreenHeight, 30));
    t.SaveButton.SetEnabled(true);
    t.Form.Show();
    return true;
}

int PictureWindowExtent(int pictureExtent, int screenExtent, int frame) {
    int limit = int(DivRoundHalfEven(3LL * screenExtent, 4));
    return pictureExtent > limit ? limit : pictureExtent + frame;
}

bool NamesStandardStream(const std::string &fileName) {
    return fileName == "-" || (fileName.rfind("-.", 0) == 0 && fileName.find('/') == std::string::npos);
}

bool NamesJpegFile(const std::string &fileName) {
    std::string ext = LowerCaseAscii(ExtractFileExt(fileName));
    return ext == ".jpg" || ext == ".jpeg";
}
