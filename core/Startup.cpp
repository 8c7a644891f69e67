// The main window's creation handler: the start-up of the program-wide state.
#include "core/AppState.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/SysUtils.h"
#include "ui/Unit1.h"
#include "plugins/UseDll.h"

void TForm1::FormCreate(TObject *) {
    ScreenWidth = Screen.Width();
    ScreenHeight = Screen.Height();
    TJPEGImage::SetDisplayBitsPerPixel(Screen.Depth());
    OverlayMode = false;
    LayOut(ScreenWidth);
    ClearPicture(Picture1);
    ClearPicture(Picture2);
    LoadDlls(ExtractFilePath(Application.ExeName()));
    UndoBitmap = new TBitmap();
}
