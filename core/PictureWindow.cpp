#include "core/PictureWindow.h"

void ShowSlotPicture(const PictureWindow &window) {
    const TBitmap *picture = window.Slot.Bitmap;
    TImage &image = window.Image;
    image.SetWidth(picture->Width());
    image.SetHeight(picture->Height());
    if (!image.Picture().Empty()) {
        const TBitmap *shown = image.Picture().Bitmap();
        if (shown->Width() != picture->Width() || shown->Height() != picture->Height()) image.SetPictureNil();
    }
    image.Canvas()->Draw(0, 0, picture);
}
