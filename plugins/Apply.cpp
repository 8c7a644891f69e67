#include "plugins/Apply.h"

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
