// The main window's creation handler: the start-up of the program-wide state.
#include "AppState.h"
#include "Jpeg.h"
#include "SysUtils.h"
#include "Unit1.h"
#include "UseDll.h"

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
