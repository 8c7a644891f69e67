// The program-wide state that the three windows share: the two picture slots,
// the undo snapshot, overlay mode and the screen size read at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/JpegMetadata.h"

// One picture slot: the file opened into it, its working picture and the
// selection corners, stored as dragged (neither ordered nor clipped).
struct LoadingPicture {
    std::string FileName;       // full path of the file last opened; empty until then
    TBitmap *Bitmap = nullptr;  // owned by the slot; null while the slot is empty
    // What the opened JPEG carried besides its pixels, written again by a
    // JPEG save. It belongs to the photo, so functions and undo, which
    // change the pixels, keep it; an open replaces it.
    JpegMetadata Metadata;
    std::int32_t X1 = 0;
    std::int32_t X2 = 0;
    std::int32_t Y1 = 0;
    std::int32_t Y2 = 0;
    // A function run, an overlay mix or an undo changed the picture since
    // the file was opened or last saved.
    bool Unsaved = false;
};

extern std::int32_t ScreenWidth;  // read once at start-up, never refreshed
extern std::int32_t ScreenHeight;
// Where an open puts a picture window's top: one pixel below the strip, 61
// as designed; lower when a narrow screen gives the strip a second row.
extern std::int32_t PictureWindowTop;
extern LoadingPicture Picture1;  // picture window 1
extern LoadingPicture Picture2;  // picture window 2
extern bool OverlayMode;
extern TBitmap *UndoBitmap;   // the one undo snapshot, for both windows
extern bool UndoFromWindow1;  // the snapshot is of picture 1, else of picture 2

// Frees the slot's picture, clears its file name and metadata, sets its
// corners to 0 and leaves it with no unsaved change.
void ClearPicture(LoadingPicture &slot);

// The click rule: a release at most 3 pixels from the press in both
// directions selects the whole picture.
constexpr int ClickTolerance = 3;
// Applies the click rule to freshly stored corners; true when they were a
// click. A slot without a picture has no size to select, so a click there
// selects (0, 0, 0, 0).
bool ApplyClickRule(LoadingPicture &slot);

// Throws EOutOfMemory unless a new block of pixel memory of `bytes` fits in
// the memory available (the freed blocks kept for reuse are given back first
// when that makes the difference). For the large blocks that a write to a
// shared picture, a cut or a copy is about to take.
void EnsurePixelMemoryFits(std::uint64_t bytes);

// The two halves of the one-level undo, for the slot that a window works on
// (each picture window's unit has its own SaveUndo and RestoreUndo that call
// these with its slot and then see to the undo button and the display).
// Without keepPixels nothing will restore the snapshot (no undo follows): the
// earlier one is let go and no copy of the picture is kept.
void TakeSnapshot(const LoadingPicture &slot, bool fromWindow1, bool keepPixels);
void RestoreSnapshot(LoadingPicture &slot);

// Every global above back to what it holds when the program is loaded: both
// slots empty, no undo snapshot, overlay mode off, no screen size.
void ResetProgramState();

// The box shown at start-up when the program's own folder cannot be known
// (ProgramOptions::moduleFolders is empty): then no module is loaded and no
// helper run, rather than taking whatever lies in the current folder.
extern const char *const UnknownProgramFolderText;
