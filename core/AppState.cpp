#include "core/AppState.h"

#include <cstdlib>

#include "core/RunCopy.h"
#include "platform/forms/Forms.h"
#include "platform/system/Memory.h"
#include "platform/system/SysUtils.h"

std::int32_t ScreenWidth = 0;
std::int32_t ScreenHeight = 0;
std::int32_t PictureWindowTop = 61;
LoadingPicture Picture1;
LoadingPicture Picture2;
bool OverlayMode = false;
TBitmap *UndoBitmap = nullptr;
bool UndoFromWindow1 = false;

void ClearPicture(LoadingPicture &slot) {
    if (slot.Bitmap) delete slot.Bitmap;
    slot.Bitmap = nullptr;
    slot.FileName.clear();
    slot.Metadata = JpegMetadata();
    slot.X1 = 0;
    slot.X2 = 0;
    slot.Y1 = 0;
    slot.Y2 = 0;
    slot.Unsaved = false;
}

bool ApplyClickRule(LoadingPicture &slot) {
    if (std::abs(std::int64_t(slot.X1) - slot.X2) > ClickTolerance ||
        std::abs(std::int64_t(slot.Y1) - slot.Y2) > ClickTolerance)
        return false;
    slot.X1 = 0;
    slot.Y1 = 0;
    slot.X2 = slot.Bitmap ? slot.Bitmap->Width() : 0;
    slot.Y2 = slot.Bitmap ? slot.Bitmap->Height() : 0;
    return true;
}

void EnsurePixelMemoryFits(std::uint64_t bytes) {
    constexpr std::uint64_t kAlwaysFits = std::uint64_t(16) << 20;
    if (bytes < kAlwaysFits || BlockFits(bytes)) return;
    // A copy prepared ahead of a run goes too: the check then answers as it
    // would had the copy never been made.
    DropPreparedRunCopy();
    ReleaseKeptPixelMemory();
    EnsureBlockFits(bytes);
}

void TakeSnapshot(const LoadingPicture &slot, bool fromWindow1, bool keepPixels) {
    if (!keepPixels) {
        UndoBitmap->SetSize(0, 0);
        UndoFromWindow1 = fromWindow1;
        return;
    }
    // The snapshot shares the picture's pixels until one of the two is
    // written, and the write that follows (a mix, a function) copies them:
    // that copy must fit before anything starts.
    EnsurePixelMemoryFits(PictureBytes(slot.Bitmap->Width(), slot.Bitmap->Height(), 1));
    UndoBitmap->Assign(*slot.Bitmap);
    UndoFromWindow1 = fromWindow1;
}

void RestoreSnapshot(LoadingPicture &slot) {
    slot.Bitmap->Assign(*UndoBitmap);
    slot.Unsaved = true;
}

void ResetProgramState() {
    ClearPicture(Picture1);
    ClearPicture(Picture2);
    delete UndoBitmap;
    UndoBitmap = nullptr;
    DropPreparedRunCopy();
    UndoFromWindow1 = false;
    OverlayMode = false;
    ScreenWidth = 0;
    ScreenHeight = 0;
    PictureWindowTop = 61;
}

const char *const UnknownProgramFolderText = "Не удалось узнать папку программы: модули не загружены";
