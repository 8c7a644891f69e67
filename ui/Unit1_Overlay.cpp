// The overlay switch: overlay mode on (with a new overlay cut from picture
// 2's selection) or off (picture 1 shown again without the preview).
#include "core/AppState.h"
#include "overlay/Overlay.h"
#include "platform/system/SysUtils.h"
#include "record/Recorder.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

void TForm1::CheckBox3Click(TObject *) {
    if (!Picture1.Bitmap || !Picture2.Bitmap) {
        ShowMessage("Должно быть открыто оба рисунка");
        CheckBox3->SetChecked(false, false);  // quietly: the message shows once per tick
        return;
    }
    if (!CheckBox3->Checked()) {
        OverlayMode = false;
        Unit2::RedrawPicture();
        RecordOverlay(false);
        return;
    }
    std::unique_ptr<TBitmap> overlay;
    try {
        overlay = CutOverlay(Picture2);
    } catch (const EOutOfMemory &) {
        CheckBox3->SetChecked(false, false);  // refused: overlay mode stays off
        throw;
    }
    OverlayMode = true;
    Unit2::TakeOverlay(std::move(overlay));
    RecordOverlay(true);
}
