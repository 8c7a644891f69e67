// The copy of a picture that the next function run on it works on, made
// ahead while the program waits for the user. A run gives the slot's picture
// pixels of its own in a memory file the module's worker maps, and the undo
// snapshot keeps the old ones; taking that memory fresh and copying into it
// is most of what the first runs on a large picture cost. Made in steps
// between the user's actions, the copy is ready when Apply is pressed.
//
// Nothing sees the copy until a run takes it, and a run takes it only when
// every row was copied from the picture as it still is (its Version).
#pragma once

#include "core/AppState.h"

// Copies the next few rows of picture into the prepared copy, starting it
// (or starting over) when it is not of this picture as it is now. False when
// nothing is left to do: the copy is complete, or not worth making (a small
// picture), or the memory it needs is not free.
bool PrepareRunCopyStep(const TBitmap *picture);
// Before a run: the picture takes the prepared copy as its pixels, finished
// first when it was begun or is of the picture before its last change; true
// then. False (the run makes its own copy) without a copy of its size.
bool UsePreparedRunCopy(TBitmap &picture);
// Frees the prepared copy (for a large block that might not fit otherwise).
void DropPreparedRunCopy();
// Whether a complete copy of picture as it is now is ready.
bool RunCopyReadyFor(const TBitmap &picture);
// That copy's memory (a memory file a module's worker can map), or null.
const PixelBlock *ReadyRunCopy(const TBitmap &picture);
