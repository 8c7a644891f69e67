/*
 * Redraws a window's image control from its slot, and asks one question before the program ends
 * while a picture is marked Unsaved.
 */
#include "core/PictureWindow.h"

#include <string>

#include "platform/forms/Dialogs.h"

// The slot must hold a picture, since its size is read without a null test.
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

namespace {
std::string UnsavedChangesQuestion() {
    if (Picture1.Unsaved && Picture2.Unsaved)
        return "Рисунки в окнах 1 и 2 изменены и не сохранены. Закрыть программу без сохранения?";
    // Reached with exactly one picture unsaved, so "not 1" means 2.
    return std::string("Рисунок в окне ") + (Picture1.Unsaved ? "1" : "2") +
           " изменён и не сохранён. Закрыть программу без сохранения?";
}
}  // namespace

bool MayEndWithUnsavedChanges() {
    if (!Picture1.Unsaved && !Picture2.Unsaved) return true;
    // An answer other than Yes keeps the program open.
    return MessageDlg(UnsavedChangesQuestion(), TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) ==
           mrYes;
}
