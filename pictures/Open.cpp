// Opening a BMP or JPEG file into a picture slot and showing it in that
// slot's picture window. Errors of the readers are not caught here: they end
// the open and reach the default error report.
#include "pictures/Open.h"

#include <unistd.h>

#include <memory>

#include "core/AppState.h"
#include "pictures/PictureFiles.h"
#include "pictures/StandardInput.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/BmpRead.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"
#include "platform/system/SysUtils.h"

namespace {

// A picture read from a file, not yet in any slot.
struct ReadPicture {
    std::unique_ptr<TBitmap> bitmap = std::make_unique<TBitmap>();
    JpegMetadata metadata;
};

ReadPicture ReadJpeg(const std::string &fileName, bool moduleMemory) {
    ReadPicture read;
    read.bitmap->SetModuleMemory(moduleMemory);
    TJPEGImage jpeg;
    // Decoded for the screen it is shown on: quantised on an 8-bit one.
    jpeg.SetDisplayBitsPerPixel(Screen.Depth());
    if (NamesStandardStream(fileName))
        jpeg.LoadFromMemory(ReadPictureStream(STDIN_FILENO, true));
    else
        jpeg.LoadFromFile(fileName);
    TBitmap::EnsureOpenedPictureFits(jpeg.Width(), jpeg.Height());
    jpeg.DrawTo(*read.bitmap);
    read.metadata = jpeg.Metadata();
    return read;
}

ReadPicture ReadBmp(const std::string &fileName, bool moduleMemory) {
    ReadPicture read;
    read.bitmap->SetModuleMemory(moduleMemory);
    if (NamesStandardStream(fileName)) {
        std::vector<std::uint8_t> bytes = ReadPictureStream(STDIN_FILENO, false);
        DecodeBmp(bytes.data(), bytes.size(), *read.bitmap);
    } else {
        read.bitmap->LoadFromFile(fileName);
    }
    return read;
}

// The slot takes the picture whole, its corners selecting all of it.
void PutIntoSlot(ReadPicture &&read, const std::string &fileName, LoadingPicture &slot) {
    ClearPicture(slot);
    slot.FileName = fileName;
    slot.Bitmap = read.bitmap.release();
    slot.Metadata = std::move(read.metadata);
    slot.X2 = slot.Bitmap->Width();
    slot.Y2 = slot.Bitmap->Height();
}

}  // namespace

// The file is read whole before anything of the window is touched, so an
// open that fails leaves the slot, its selection, the display image and the
// undo snapshot as they were, and the error goes on to the default report.
bool OpenPicture(TOpenPictureDialog &dialog, const PictureWindow &t, bool moduleMemory) {
    if (!dialog.Execute()) return false;
    const std::string fileName = dialog.FileName;
    ReadPicture read = NamesJpegFile(fileName) ? ReadJpeg(fileName, moduleMemory) : ReadBmp(fileName, moduleMemory);
    PutIntoSlot(std::move(read), fileName, t.Slot);
    t.Image.SetPictureNil();
    ShowSlotPicture(t);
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
