#include "plugins/Apply.h"

#include <optional>

#include "core/RunCopy.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/Cp1251.h"
#include "plugins/UseDll.h"

bool CanApply(const PictureWindow &window, const std::string &listText) {
    return !window.Slot.FileName.empty() && !listText.empty();
}

void PrepareFunctionRun(const PictureWindow &window, const LaterUse &later) {
    window.SaveUndo();
    // A run that succeeds draws its picture into the display image anyway;
    // only a failed one would show the display image as it was.
    if (!later.ShownPicture) window.Image.SetPictureNil();
    window.Form.SetCaption("Выполняется функция...");
    Application.ProcessMessages();
}

void ApplyFunction(const PictureWindow &window, const std::string &listText, TColor colour) {
    LoadingPicture &slot = window.Slot;
    // Module names are Windows-1251; a text with a character that has no
    // place in Windows-1251 names no function.
    auto name = Utf8ToCp1251(listText);
    // The copy made while the user looked at the picture, when it is still
    // of the picture as it is, spares the run making its own.
    if (name && slot.Bitmap) UsePreparedRunCopy(*slot.Bitmap);
    bool ok = name && RunFunction(*name, slot.X1, slot.Y1, slot.X2, slot.Y2, colour, slot.Bitmap);
    if (!ok) {
        ShowMessage("Ошибка функции");
        window.Form.SetCaption(window.Caption);
        return;
    }
    slot.Unsaved = true;
    ShowSlotPicture(window);
    window.Form.SetCaption(window.Caption);
}

void MapRunCopyAhead(const PictureWindow &window, const std::string &listText) {
    const TBitmap *picture = window.Slot.Bitmap;
    const PixelBlock *copy = picture ? ReadyRunCopy(*picture) : nullptr;
    auto name = copy ? Utf8ToCp1251(listText) : std::nullopt;
    if (name) MapAheadForFunction(*name, copy->SharedFd(), picture->Width(), picture->Height());
}
